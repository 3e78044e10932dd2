#!/usr/bin/python3
"""Clicks the left button where the pointer is and prints how many milliseconds
passed from the click to what follows it in the process PID:

  click_timed.py exit PID             the process has ended
  click_timed.py threads PID COUNT    it has at most COUNT threads left

The X connection is open (see xtest_click.py) and the process watched before the
click, so the figure counts neither xdotool's start-up nor a poll's interval; it
gives up after 5 s (and prints how long it waited).
"""
import os
import select
import sys
import time

from xtest_click import Clicker

GIVE_UP_S = 5.0


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def main():
    what, pid = sys.argv[1], int(sys.argv[2])
    try:
        clicker = Clicker()
    except OSError as e:
        print(e, file=sys.stderr)
        return 1
    pidfd = os.pidfd_open(pid) if what == "exit" else None
    clicker.click()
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
