#!/usr/bin/python3
"""Clicks the left button where the pointer is and prints how many bytes FILE (the
recording of the sink) held at that moment.

  click.py FILE

The X connection is open before the file is looked at (see the rig's
xtest_click.py), so the time from the click to the first sound counts neither a
program's start-up nor a round trip to the X server before the press.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "rig"))
from xtest_click import Clicker  # noqa: E402


def main():
    try:
        clicker = Clicker()
    except OSError as e:
        print(e, file=sys.stderr)
        return 1
    at = os.stat(sys.argv[1]).st_size
    clicker.click()
    print(at)
    clicker.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
