#!/usr/bin/env python3
"""The machine's own pauses: ticks every 10 ms and logs each pause of 30 ms or more
as "<end, CLOCK_MONOTONIC seconds> <length ms>". A pause of the program under test
that falls into one of these was the machine's (a busy processor, a stalled
virtual machine), not the program's.

  ticks.py LOG
"""
import sys
import time

with open(sys.argv[1], "w", buffering=1) as log:
    last = time.monotonic()
    while True:
        time.sleep(0.01)
        now = time.monotonic()
        if now - last >= 0.03:
            log.write("%.3f %d\n" % (now, (now - last) * 1000))
        last = now
