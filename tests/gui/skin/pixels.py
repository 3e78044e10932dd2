#!/usr/bin/env python3
"""Checks colours of a screenshot (binary PPM) at given points.

Usage: pixels.py SHOT.ppm X,Y=#RRGGBB[~TOLERANCE] ...   (tolerance per channel, default 8)
       pixels.py SHOT.ppm --differ X1,Y1 X2,Y2 MIN  (the two points differ by MIN or more)
Exits 1 and names every point that does not match.
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("pixels.py: not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def pixel(shot, x, y):
    w, h, raster = shot
    if not (0 <= x < w and 0 <= y < h):
        sys.exit(f"pixels.py: {x},{y} is off the screen")
    i = (y * w + x) * 3
    return tuple(raster[i:i + 3])


def point(text):
    x, y = text.split(",")
    return int(x), int(y)


def main():
    shot = read_ppm(sys.argv[1])
    args = sys.argv[2:]
    bad = []
    if args and args[0] == "--differ":
        a, b = pixel(shot, *point(args[1])), pixel(shot, *point(args[2]))
        if max(abs(p - q) for p, q in zip(a, b)) < int(args[3]):
            bad.append(f"{args[1]} {a} and {args[2]} {b} are alike")
    else:
        for probe in args:
            where, want = probe.split("=")
            tol = 8
            if "~" in want:
                want, t = want.split("~")
                tol = int(t)
            rgb = tuple(int(want[i:i + 2], 16) for i in (1, 3, 5))
            got = pixel(shot, *point(where))
            if max(abs(p - q) for p, q in zip(got, rgb)) > tol:
                bad.append(f"{where}: #{bytes(got).hex()} instead of {want}")
    if bad:
        print("; ".join(bad))
        sys.exit(1)


if __name__ == "__main__":
    main()
