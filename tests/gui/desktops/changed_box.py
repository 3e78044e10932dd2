"""Prints "X Y W H", the box around the pixels that differ between two screenshots
of the same area (offset by OX OY); exits with 3 when none differ."""
import sys

from PIL import Image, ImageChops

before, after = Image.open(sys.argv[1]).convert("RGB"), Image.open(sys.argv[2]).convert("RGB")
ox, oy = int(sys.argv[3]), int(sys.argv[4])
box = ImageChops.difference(before, after).getbbox()
if box is None:
    sys.exit(3)
left, top, right, bottom = box
print(left + ox, top + oy, right - left, bottom - top)
