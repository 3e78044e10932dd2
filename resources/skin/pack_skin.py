#!/usr/bin/env python3
"""Packs the skin's readable sources into the skin stream built into the program.

The layout is described in README.md. Each part is named after its file.
Usage: pack_skin.py [--unpacked] OUTPUT FILE...
With --unpacked, writes the skin before compression (a seed for the fuzzer).
"""
import os
import struct
import sys
import zlib


def unpacked_skin(files):
    parts = []
    for path in files:
        name = os.path.basename(path).encode("ascii")
        with open(path, "rb") as f:
            parts.append((name, f.read()))
    names = [n for n, _ in parts]
    if len(set(names)) != len(names):
        sys.exit("pack_skin: two parts share a name")
    directory_size = 8 + sum(1 + len(n) + 8 for n in names)
    header = b"LSKN" + struct.pack("<HH", 1, len(parts))
    offset = directory_size
    for name, data in parts:
        header += struct.pack("<B", len(name)) + name + struct.pack("<II", offset, len(data))
        offset += len(data)
    return header + b"".join(data for _, data in parts)


def pack(unpacked):
    packed = zlib.compress(unpacked, 9)
    return struct.pack("<iI", 4 + len(packed), len(unpacked)) + packed


def main():
    args = sys.argv[1:]
    raw = bool(args) and args[0] == "--unpacked"
    if raw:
        args = args[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    unpacked = unpacked_skin(args[1:])
    with open(args[0], "wb") as f:
        f.write(unpacked if raw else pack(unpacked))


if __name__ == "__main__":
    main()
