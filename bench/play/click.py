#!/usr/bin/python3
"""Clicks the left button where the pointer is and prints how many bytes FILE (the
recording of the sink) held at that moment.

  click.py FILE

The X connection is open before the file is looked at, so the time from the click
to the first sound counts neither a program's start-up (as xdotool's would) nor a
round trip to the X server before the press.
"""
import ctypes
import os
import sys


def main():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        print("no display", file=sys.stderr)
        return 1
    x11.XSync(display, 0)
    at = os.stat(sys.argv[1]).st_size
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    print(at)
    x11.XSync(display, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
