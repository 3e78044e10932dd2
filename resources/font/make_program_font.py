#!/usr/bin/env python3
"""Cuts the program's own face out of WenQuanYi Micro Hei: printable ASCII and every
other character that occurs in the program's sources, renamed "Lanling UI".

    make_program_font.py --chars CHARS.txt SOURCE...
        lists the characters the sources show in CHARS.txt, writing it only when
        the list differs from what it holds, so that an edit that adds no new
        character cuts nothing again
    make_program_font.py OUT.ttf CHARS.txt
        cuts the face for the characters listed in CHARS.txt

The whole face is over 5 MB and Qt touches about 3 MB of it to show the first
window; the cut holds a few hundred glyphs in some 100 KB with the same outlines and
metrics. Text that is not known at build time (a stream's title) falls back to the
whole face at run time.
"""
import os
import subprocess
import sys

FAMILY = "Lanling UI"
SOURCE_FACE = "WenQuanYi Micro Hei:style=Regular"


def source_face():
    out = subprocess.run(["fc-match", "-f", "%{file}\n%{index}\n%{family}", SOURCE_FACE],
                         check=True, capture_output=True, text=True).stdout.split("\n")
    if "WenQuanYi Micro Hei" not in out[2]:
        sys.exit(f"make_program_font.py: {SOURCE_FACE} is not installed (fonts-wqy-microhei)")
    return out[0], int(out[1])


def characters(paths):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            chars.update(c for c in f.read() if ord(c) >= 0xA0)
    return chars


def write_characters(out_path, sources):
    text = "".join(sorted(characters(sources)))
    if os.path.exists(out_path):
        with open(out_path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


def cut(out_path, chars_path):
    from fontTools import subset  # only here: the listing runs on every build

    with open(chars_path, encoding="utf-8") as f:
        text = f.read()
    path, index = source_face()
    options = subset.Options()
    options.font_number = index
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]
    face = subset.load_font(path, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(face)
    for record in face["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "")
        elif record.nameID == 3:
            record.string = FAMILY + " (WenQuanYi Micro Hei, cut for the program)"
    face["head"].modified = face["head"].created  # the same sources, the same bytes
    subset.save_font(face, out_path, options)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--chars":
        write_characters(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3:
        cut(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
