#!/usr/bin/env python3
"""Draws the program icon, a shaded blue globe, into a Windows icon file.

Six square images (256, 128, 48, 32, 24, 16), each a 32-bit uncompressed bitmap
with its mask, so every platform's icon loader reads it.
Also writes each size as a PNG for the desktop's icon theme.
Usage: make_icon.py OUTPUT.ico PNG_DIR
"""
import math
import os
import struct
import sys
import zlib

SIZES = (256, 128, 48, 32, 24, 16)
SAMPLES = 3  # per axis, for smooth edges


def globe_sample(x, y):
    """Colour and coverage of the globe at x, y in [-1, 1] (y downwards)."""
    r2 = x * x + y * y
    if r2 > 1.0:
        return None
    z = math.sqrt(1.0 - r2)
    # Light from the upper left, a little in front.
    lx, ly, lz = -0.45, -0.55, 0.70
    norm = math.sqrt(lx * lx + ly * ly + lz * lz)
    diffuse = max(0.0, (x * lx + y * ly + z * lz) / norm)
    shade = 0.30 + 0.70 * diffuse
    red, green, blue = 20 + 40 * shade, 70 + 110 * shade, 140 + 115 * shade
    # Meridians and parallels, on a globe tilted slightly towards the viewer.
    tilt = 0.35
    yy = y * math.cos(tilt) - z * math.sin(tilt)
    zz = y * math.sin(tilt) + z * math.cos(tilt)
    lat = math.asin(max(-1.0, min(1.0, -yy)))
    lon = math.atan2(x, zz)
    grid = 0.0
    for step, angle in ((math.pi / 6, lat), (math.pi / 6, lon)):
        d = abs((angle + step / 2) % step - step / 2)
        grid = max(grid, max(0.0, 1.0 - d / 0.045))
    if zz > 0:
        red += (225 - red) * 0.55 * grid
        green += (240 - green) * 0.55 * grid
        blue += (255 - blue) * 0.55 * grid
    # Specular highlight.
    glintDistance = max(0.0, (x + 0.38) ** 2 + (y + 0.42) ** 2)
    glint = max(0.0, 1.0 - glintDistance / 0.10) ** 2
    red += (255 - red) * glint * 0.8
    green += (255 - green) * glint * 0.8
    blue += (255 - blue) * glint * 0.8
    # Darker rim for contrast on light backgrounds.
    rim = max(0.0, (math.sqrt(r2) - 0.93) / 0.07)
    red, green, blue = (c * (1.0 - 0.45 * rim) for c in (red, green, blue))
    return red, green, blue


def render(size):
    pixels = []
    radius = size / 2 - max(0.5, size / 64)
    centre = size / 2
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES - centre) / radius
                    y = (py + (sy + 0.5) / SAMPLES - centre) / radius
                    c = globe_sample(x, y)
                    if c is not None:
                        cover += 1
                        for i in range(3):
                            acc[i] += c[i]
            if cover:
                alpha = cover / (SAMPLES * SAMPLES)
                row.append(tuple(int(round(min(255, a / cover))) for a in acc) +
                           (int(round(255 * alpha)),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def bitmap(size, pixels):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(body) + bytes(mask)


def png(size, pixels):
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in pixels)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    rendered = {s: render(s) for s in SIZES}
    os.makedirs(sys.argv[2], exist_ok=True)
    for size, pixels in rendered.items():
        with open(os.path.join(sys.argv[2], f'{size}.png'), 'wb') as f:
            f.write(png(size, pixels))
    images = [bitmap(s, rendered[s]) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
