#!/usr/bin/python3
"""When sound begins in a recording of the sink's monitor (raw s16le, stereo, 48 kHz).

  onset.py FILE FROM    prints the start, in seconds from the file's start, of the
                        first 5 ms after FROM that is louder than silence.

The time to the first sound is a few tens of milliseconds: it is located in 5 ms
steps rather than the 20 ms windows the dropout count looks at. The threshold is
the rig's own (tests/rig/heard.py).
"""
import sys

import numpy as np

RATE = 48000
STEP = 0.005
SILENCE_RMS = 0.003


def main():
    path, start = sys.argv[1], float(sys.argv[2])
    raw = np.fromfile(path, dtype="<i2")
    x = raw[: len(raw) // 2 * 2].reshape(-1, 2).astype(np.float64).mean(axis=1) / 32768.0
    n = int(RATE * STEP)
    x = x[int(start * RATE):]
    k = len(x) // n
    rms = np.sqrt(np.mean(x[: k * n].reshape(k, n) ** 2, axis=1))
    loud = np.nonzero(rms > SILENCE_RMS)[0]
    if len(loud) == 0:
        print("none")
        return 1
    print("%.3f" % (start + loud[0] * STEP))
    return 0


if __name__ == "__main__":
    sys.exit(main())
