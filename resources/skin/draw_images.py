#!/usr/bin/env python3
"""Draws the skin's caption buttons into images/ as PNG files.

Each button is a strip of three 16 x 14 faces (normal, hot, pressed), drawn once at
96 dpi and once twice as large (NAME@2x.png). Shapes are laid out in 96-dpi pixel
units and sampled 4 x 4 per pixel at each scale, so straight edges fall on pixel
boundaries (crisp) and the close cross is smooth at both sizes.
Run it after changing the artwork; the build packs whatever is in images/.
Usage: draw_images.py [OUTPUT_DIR]
"""
import math
import os
import struct
import sys
import zlib

FACE_W, FACE_H = 16, 14
SAMPLES = 4

BORDER = (0x1B, 0x44, 0x78)
FACES = {
    # name: (top, bottom) of the body in each of normal, hot, pressed
    "blue": [((0x86, 0xB6, 0xEA), (0x4A, 0x86, 0xCC)),
             ((0xA6, 0xCC, 0xF4), (0x5F, 0x9B, 0xDE)),
             ((0x2E, 0x62, 0xA4), (0x4C, 0x84, 0xC6))],
    "red": [((0x86, 0xB6, 0xEA), (0x4A, 0x86, 0xCC)),
            ((0xEE, 0x8F, 0x84), (0xC9, 0x45, 0x38)),
            ((0xA3, 0x30, 0x25), (0xC4, 0x4C, 0x40))],
}
GLYPH = (0xFF, 0xFF, 0xFF)
SHADOW = (0x10, 0x2C, 0x52)


def in_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def glyph_hit(kind, x, y):
    """Is (x, y), in face units, on the glyph?"""
    if kind == "min":
        return 4 <= x < 12 and 8 <= y < 10
    c, h = (8.0, 7.0), 3.5
    return (segment_distance(x, y, c[0] - h, c[1] - h, c[0] + h, c[1] + h) <= 0.85 or
            segment_distance(x, y, c[0] - h, c[1] + h, c[0] + h, c[1] - h) <= 0.85)


def face_sample(kind, state, palette, x, y):
    """Colour (r, g, b, a) of one sample point of a face, in face units."""
    if not in_round_rect(x, y, 0, 0, FACE_W, FACE_H, 2.5):
        return (0, 0, 0, 0)
    if not in_round_rect(x, y, 1, 1, FACE_W - 1, FACE_H - 1, 1.5):
        return BORDER + (255,)
    top, bottom = FACES[palette][state]
    t = (y - 1) / (FACE_H - 2)
    colour = tuple(a + (b - a) * t for a, b in zip(top, bottom))
    if y < 2 and state != 2:
        colour = tuple(c + (255 - c) * 0.35 for c in colour)
    shift = 1.0 if state == 2 else 0.0
    if glyph_hit(kind, x - shift, y - shift):
        return GLYPH + (255,)
    if glyph_hit(kind, x - shift, y - shift - 1):
        colour = tuple(c + (s - c) * 0.35 for c, s in zip(colour, SHADOW))
    return colour + (255,)


def render_strip(kind, palette, scale):
    width, height = FACE_W * 3 * scale, FACE_H * scale
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            face, fx = divmod(px, FACE_W * scale)
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (fx + (sx + 0.5) / SAMPLES) / scale
                    y = (py + (sy + 0.5) / SAMPLES) / scale
                    r, g, b, a = face_sample(kind, face, palette, x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(alpha)])
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "images")
    os.makedirs(out, exist_ok=True)
    for name, kind, palette in (("caption-min", "min", "blue"), ("caption-close", "close", "red")):
        for scale, suffix in ((1, ""), (2, "@2x")):
            write_png(os.path.join(out, f"{name}{suffix}.png"), *render_strip(kind, palette, scale))


if __name__ == "__main__":
    main()
