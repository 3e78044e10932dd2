#!/usr/bin/python3
"""The bench's signal on links, whose every moment can be told from the others,
and what a recording of the sink shows of it.

  programme.py wav FILE SECONDS
      writes the signal (44.1 kHz stereo WAV): the rig's eight tones
      (tests/rig/tones.py), 0.5 s each with continuous phase, in an order in which
      every three tones in a row occur once in 196 s and no tone follows itself.
      Three tones heard in a row tell where in the programme the listener is, so a
      jump across a silence (a reconnection that went on to the live edge, or
      back into a server's burst) is seen however long it is, up to 98 s.
  programme.py report FILE FROM TO
      prints JSON for the recording's stretch FROM..TO (seconds; at most to its end):
        silent    seconds of silence (20 ms windows, the rig's threshold)
        skipped   programme seconds jumped over: the sum of the forward jumps
        repeated  programme seconds heard twice: the sum of the backward jumps
        placed    how many tone changes could be placed in the programme
      A jump is the programme's advance between two placed tone changes minus
      the sound heard between them; jumps under a quarter of a second (a time
      stretch, the 50 ms windows' own error) are not counted.
"""
import json
import os
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "rig"))
from tones import RATE as WAV_RATE, TONE_SECONDS, TONES  # noqa: E402
import heard  # noqa: E402

STEP = 0.05  # seconds: the windows tones are told in
MIN_JUMP = 0.25


def order():
    """The tones' order: an Eulerian circuit of the graph whose nodes are pairs of
    different tones and whose edges are triples, so every triple occurs once."""
    n = len(TONES)
    out = {(a, b): [c for c in range(n) if c != b] for a in range(n) for b in range(n) if a != b}
    stack, circuit = [(0, 1)], []
    while stack:
        node = stack[-1]
        if out[node]:
            c = out[node].pop()
            stack.append((node[1], c))
        else:
            circuit.append(stack.pop())
    circuit.reverse()
    return [node[0] for node in circuit[:-1]]


SEQUENCE = order()
PERIOD = len(SEQUENCE) * TONE_SECONDS
PLACE = {(SEQUENCE[i], SEQUENCE[(i + 1) % len(SEQUENCE)], SEQUENCE[(i + 2) % len(SEQUENCE)]): i
         for i in range(len(SEQUENCE))}


def write_wav(path, seconds):
    per = int(WAV_RATE * TONE_SECONDS)
    t = np.arange(per) / WAV_RATE
    parts, phase = [], 0.0
    for i in range(int(seconds / TONE_SECONDS)):
        f = TONES[SEQUENCE[i % len(SEQUENCE)]]
        parts.append(np.sin(phase + 2 * np.pi * f * t))
        phase = (phase + 2 * np.pi * f * per / WAV_RATE) % (2 * np.pi)
    mono = (0.5 * np.concatenate(parts) * 32767).astype(np.int16)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(WAV_RATE)
        w.writeframes(np.repeat(mono[:, None], 2, axis=1).tobytes())


def report(path, start, end):
    # The recording runs until the player is stopped, silence included; the
    # stretch is cut at its end (the bench's playing seconds are counted in whole
    # seconds, and may end a little before FROM + its playing time).
    x = heard.load(path)[int(start * heard.RATE): int(end * heard.RATE)]
    rms = np.sqrt(np.mean(heard.windows(x, heard.WINDOW) ** 2, axis=1)) if len(x) else np.array([])
    silent = float(np.sum(rms <= heard.SILENCE_RMS)) * heard.WINDOW

    ws = heard.windows(x, STEP)
    ids = [heard.tone_of(w) if np.sqrt(np.mean(w * w)) > heard.SILENCE_RMS else None for w in ws]
    loud = np.array([w is not None or np.sqrt(np.mean(ws[i] ** 2)) > heard.SILENCE_RMS
                     for i, w in enumerate(ids)], dtype=bool)
    # Runs of one tone in unbroken sound: (tone, first window, end window).
    runs, i = [], 0
    while i < len(ids):
        j = i
        while j < len(ids) and ids[j] == ids[i]:
            j += 1
        runs.append((ids[i], i, j))
        i = j
    # A change of tone between two runs that touch, followed by a whole run that
    # touches the next: three tones in a row, a place in the programme.
    anchors = []  # (window of the change, programme seconds)
    for a, b, c in zip(runs, runs[1:], runs[2:]):
        if None in (a[0], b[0], c[0]):
            continue
        k = PLACE.get((a[0], b[0], c[0]))
        if k is not None:
            anchors.append((b[1], ((k + 1) % len(SEQUENCE)) * TONE_SECONDS))
    skipped = repeated = 0.0
    for (w0, p0), (w1, p1) in zip(anchors, anchors[1:]):
        heard_s = float(np.sum(loud[w0:w1])) * STEP
        jump = (p1 - p0 - heard_s) % PERIOD
        if jump > PERIOD / 2:
            jump -= PERIOD
        if jump >= MIN_JUMP:
            skipped += jump
        elif jump <= -MIN_JUMP:
            repeated -= jump
    return {"silent": round(silent, 2), "skipped": round(skipped, 2),
            "repeated": round(repeated, 2), "placed": len(anchors)}


def main():
    if sys.argv[1] == "wav":
        write_wav(sys.argv[2], float(sys.argv[3]))
        return 0
    print(json.dumps(report(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
