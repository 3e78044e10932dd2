#!/usr/bin/python3
"""Clicks the left button where the pointer is and prints how many milliseconds
passed from the click to what follows it in the process PID:

  click_timed.py exit PID             the process has ended
  click_timed.py threads PID COUNT    it has at most COUNT threads left

The X connection is open and the process watched before the click, so the figure
counts neither xdotool's start-up nor a poll's interval; it gives up after 5 s
(and prints how long it waited).
"""
import ctypes
import os
import select
import sys
import time

GIVE_UP_S = 5.0


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def main():
    what, pid = sys.argv[1], int(sys.argv[2])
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
    pidfd = os.pidfd_open(pid) if what == "exit" else None
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    t0 = time.monotonic()
    if what == "exit":
        select.select([pidfd], [], [], GIVE_UP_S)
    else:
        count = int(sys.argv[3])
        while threads(pid) > count and time.monotonic() - t0 < GIVE_UP_S:
            time.sleep(0.001)
    print(round((time.monotonic() - t0) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
