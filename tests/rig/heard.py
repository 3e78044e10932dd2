#!/usr/bin/python3
"""What a recording of the sink's monitor holds (raw s16le, stereo, 48 kHz).

  heard.py tones FILE [--last S | --from S [--to S]]
      succeeds when that stretch is the served signal: at least 85 % of it is
      sound of one of the rig's tones, and the tones follow each other in the
      order they were served.
  heard.py silent FILE [--last S | --from S [--to S]]
      succeeds when that stretch is silence.
  heard.py report FILE [--from S]
      prints "first=SECONDS dropouts=N longest=SECONDS" as JSON: when sound began
      after S, how many times it stopped for 40 ms or more before the end, and
      the longest such gap.
"""
import argparse
import json
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from tones import TONES  # noqa: E402  (the rig's own tones.py)

RATE = 48000
WINDOW = 0.02  # seconds: short, to see dropouts
SILENCE_RMS = 0.003


def load(path):
    raw = np.fromfile(path, dtype="<i2")
    raw = raw[: len(raw) // 2 * 2].reshape(-1, 2).astype(np.float64) / 32768.0
    return raw.mean(axis=1)


def windows(x, seconds):
    n = int(RATE * seconds)
    k = len(x) // n
    return x[: k * n].reshape(k, n)


def stretch(x, args):
    total = len(x) / RATE
    if args.last is not None:
        start, end = max(0.0, total - args.last), total
    else:
        start, end = args.start or 0.0, args.to if args.to is not None else total
    return x[int(start * RATE): int(end * RATE)]


def tone_of(w):
    spectrum = np.abs(np.fft.rfft(w * np.hanning(len(w)), 16384))
    f = np.argmax(spectrum) * RATE / 16384
    for i, t in enumerate(TONES):
        if abs(f - t) < t * 0.03:
            return i
    return None


def tones(x):
    ws = windows(x, 0.05)
    if len(ws) < 4:
        return False, "too short"
    ids = [tone_of(w) if np.sqrt(np.mean(w * w)) > SILENCE_RMS else None for w in ws]
    known = [i for i in ids if i is not None]
    share = len(known) / len(ids)
    if share < 0.85:
        return False, "only %.0f %% of %d windows are the served tones: %s" % (
            share * 100, len(ids), ids)
    runs = [known[0]]
    for i in known[1:]:
        if i != runs[-1]:
            runs.append(i)
    bad = [(a, b) for a, b in zip(runs, runs[1:]) if b != (a + 1) % len(TONES)]
    if bad:
        return False, "tones out of order: %s" % runs
    return True, "%d tone changes in order" % (len(runs) - 1)


def report(x, start):
    rms = np.sqrt(np.mean(windows(x, WINDOW) ** 2, axis=1))
    loud = rms > SILENCE_RMS
    first_i = int(start / WINDOW)
    idx = np.nonzero(loud[first_i:])[0]
    if len(idx) == 0:
        return {"first": None, "dropouts": 0, "longest": 0.0}
    first = first_i + int(idx[0])
    last = len(loud) - 1 - int(np.argmax(loud[::-1]))
    gaps, run, longest = 0, 0, 0
    for v in loud[first: last + 1]:
        if not v:
            run += 1
            continue
        if run * WINDOW >= 0.04:
            gaps += 1
        longest = max(longest, run)
        run = 0
    return {"first": round(first * WINDOW, 3), "dropouts": gaps,
            "longest": round(longest * WINDOW, 3)}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=["tones", "silent", "report"])
    p.add_argument("file")
    p.add_argument("--last", type=float)
    p.add_argument("--from", dest="start", type=float)
    p.add_argument("--to", type=float)
    a = p.parse_args()
    x = load(a.file)
    if a.what == "report":
        print(json.dumps(report(x, a.start or 0.0)))
        return 0
    part = stretch(x, a)
    if a.what == "silent":
        rms = np.sqrt(np.mean(windows(part, WINDOW) ** 2, axis=1)) if len(part) else []
        loud = int(np.sum(np.asarray(rms) > SILENCE_RMS))
        print("%d of %d windows loud" % (loud, len(rms)))
        return 0 if len(rms) > 0 and loud == 0 else 1
    ok, why = tones(part)
    print(why)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
