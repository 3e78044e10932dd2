#!/usr/bin/python3
"""The rig's test signal and the analysis of what the sound server played.

The signal is a run of eight distinct tones, 0.5 s each, repeated without gaps:
any stretch of heard sound can be matched tone by tone with what was served.

  tones.py wav FILE SECONDS    writes the signal (44.1 kHz stereo WAV)
"""
import sys
import wave

import numpy as np

TONES = [440.0, 554.4, 659.3, 784.0, 880.0, 1046.5, 1174.7, 1318.5]
TONE_SECONDS = 0.5
RATE = 44100


def write_wav(path, seconds):
    n = int(seconds / TONE_SECONDS)
    per = int(RATE * TONE_SECONDS)
    t = np.arange(per) / RATE
    parts = []
    phase = 0.0
    for i in range(n):
        f = TONES[i % len(TONES)]
        # Continuous phase: no clicks at the joins, which would smear the spectrum.
        parts.append(np.sin(phase + 2 * np.pi * f * t))
        phase = (phase + 2 * np.pi * f * per / RATE) % (2 * np.pi)
    mono = (0.5 * np.concatenate(parts) * 32767).astype(np.int16)
    stereo = np.repeat(mono[:, None], 2, axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(stereo.tobytes())


if __name__ == "__main__":
    if sys.argv[1] == "wav":
        write_wav(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit(__doc__)
