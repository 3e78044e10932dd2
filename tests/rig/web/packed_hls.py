#!/usr/bin/env python3
"""Live HLS in packed audio: AAC in ADTS segments, each opened by the ID3 tag
with its timestamp that packed audio carries (and a title that changes every
three segments), under a sliding playlist.

  packed_hls.py DIR ENCODER...

Runs ENCODER (a command writing ADTS to its standard output, in real time) and
cuts what it writes into segments of 86 frames (about 2 s): DIR/segN.aac, listed
six at a time in DIR/live.m3u8. The first segment starts at 10 s on the 90 kHz
clock; each later one where the one before it ended. A segment that has left the
playlist is deleted once the next one has been written. On SIGTERM the encoder is
stopped too.
"""
import os
import signal
import struct
import subprocess
import sys

FRAMES_PER_SEGMENT = 86
LIST_SIZE = 6
FIRST_PTS = 10 * 90000
RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
         16000, 12000, 11025, 8000, 7350]


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3_timestamp(pts, title):
    """An ID3v2.4 tag with a PRIV frame, the 33-bit MPEG-2 timestamp of the
    segment's first sample, and a TIT2 frame, the programme's title (UTF-8)."""
    data = (b"com.apple.streaming.transportStreamTimestamp\0"
            + struct.pack(">Q", pts & ((1 << 33) - 1)))
    frame = b"PRIV" + syncsafe(len(data)) + b"\0\0" + data
    text = b"\x03" + title.encode()
    frame += b"TIT2" + syncsafe(len(text)) + b"\0\0" + text
    return b"ID3\x04\x00\x00" + syncsafe(len(frame)) + frame


def adts_frames(stream):
    """(frame bytes, samples, sample rate) for each ADTS frame until the end."""
    while True:
        header = stream.read(7)
        if len(header) < 7:
            return
        if header[0] != 0xFF or header[1] & 0xF6 != 0xF0:
            sys.exit("packed_hls: lost ADTS sync")
        length = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5)
        rest = stream.read(length - 7)
        if len(rest) < length - 7:
            return
        rate = RATES[(header[2] >> 2) & 0xF]
        yield header + rest, 1024 * ((header[6] & 3) + 1), rate


def write_atomically(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


def main():
    out = sys.argv[1]
    encoder = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)

    def stop(*_):
        encoder.terminate()
        encoder.wait()
        sys.exit(0)
    signal.signal(signal.SIGTERM, stop)

    listed = []  # (sequence number, seconds)
    sequence = 0
    written = 0  # samples in the segments so far
    frames, samples = [], 0
    for frame, n, rate in adts_frames(encoder.stdout):
        frames.append(frame)
        samples += n
        if len(frames) < FRAMES_PER_SEGMENT:
            continue
        write_atomically(os.path.join(out, "seg%d.aac" % sequence),
                         id3_timestamp(FIRST_PTS + written * 90000 // rate,
                                       "Rig Packed Song %d" % (sequence // 3))
                         + b"".join(frames))
        written += samples
        listed.append((sequence, samples / rate))
        sequence += 1
        frames, samples = [], 0
        if len(listed) > LIST_SIZE:
            gone = listed.pop(0)[0] - 1
            if gone >= 0:
                os.unlink(os.path.join(out, "seg%d.aac" % gone))
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:2",
                 "#EXT-X-MEDIA-SEQUENCE:%d" % listed[0][0]]
        for number, seconds in listed:
            lines += ["#EXTINF:%.6f," % seconds, "seg%d.aac" % number]
        write_atomically(os.path.join(out, "live.m3u8"),
                         ("\n".join(lines) + "\n").encode())
    stop()


if __name__ == "__main__":
    main()
