#!/usr/bin/env python3
"""Draws the About window's banner: the version notes of the radio, black text
on a pale blue ground, 283 x 150 pixels, saved as a progressive JPEG with full
colour resolution (no chroma subsampling). The window shows its top 135 rows;
the rows below hold only background. The same banner is drawn again at twice the
size, from the same rows of text, for screens at 2x; the notes are written as
text too, for screen readers.

Usage: make_banner.py OUT_DIR    (writes banner.jpg, banner@2x.jpg, banner.txt)
"""
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 283, 150
SHOWN_HEIGHT = 135
BACKGROUND = (214, 222, 243)
INK = (0, 0, 0)
FONT_FAMILY = "Noto Sans CJK SC"
FONT_PX = 12
LEFT, TOP, PITCH = 8, 6, 21
INDENT = 2 * FONT_PX  # two full-width spaces

# Headings, and paragraphs indented on their first row.
CONTENT = [
    ("heading", "澜翎收音机V2.0版说明："),
    ("paragraph", "绿色、专一、节省资源。程序放在桌面顶部或右边时会自动隐藏窗口。"),
    ("heading", "V2.0版更新内容："),
    ("paragraph", "程序运行后去掉了任务栏显示，图标直接显示到托盘中。"),
]


def load_font(px):
    found = subprocess.run(
        ["fc-match", "-f", "%{file}\n%{index}", FONT_FAMILY + ":style=Regular"],
        check=True, capture_output=True, text=True).stdout.split("\n")
    return ImageFont.truetype(found[0], px, index=int(found[1] or 0))


def wrap(font, text, first_indent, width):
    """Breaks text into rows that fit width; any character may end a row."""
    rows, row, indent = [], "", first_indent
    for ch in text:
        if row and indent + font.getlength(row + ch) > width:
            rows.append((indent, row))
            row, indent = "", 0
        row += ch
    if row:
        rows.append((indent, row))
    return rows


def rows():
    """The rows of text and where they go, at 1x: the 2x banner breaks the same."""
    font = load_font(FONT_PX)
    width = WIDTH - 2 * LEFT
    placed, y = [], TOP
    for kind, text in CONTENT:
        indent = INDENT if kind == "paragraph" else 0
        for row_indent, row in wrap(font, text, indent, width):
            placed.append((LEFT + row_indent, y, row))
            y += PITCH
    if y - PITCH + FONT_PX + 4 > SHOWN_HEIGHT:
        sys.exit("make_banner.py: the text runs into the hidden rows")
    return placed


def draw(placed, scale, path):
    font = load_font(FONT_PX * scale)
    image = Image.new("RGB", (WIDTH * scale, HEIGHT * scale), BACKGROUND)
    pen = ImageDraw.Draw(image)
    for x, y, row in placed:
        pen.text((x * scale, y * scale), row, font=font, fill=INK)
    image.save(path, "JPEG", quality=92, progressive=True, subsampling=0, optimize=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    placed = rows()
    draw(placed, 1, os.path.join(out, "banner.jpg"))
    draw(placed, 2, os.path.join(out, "banner@2x.jpg"))
    with open(os.path.join(out, "banner.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(text for _, text in CONTENT) + "\n")


if __name__ == "__main__":
    main()
