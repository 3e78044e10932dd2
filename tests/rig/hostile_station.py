#!/usr/bin/env python3
"""A station that tries to hurt its listener, on 127.0.0.1.

  hostile_station.py PORT MODE [ASF_FILE] [MP3_FILE]

Every connection is answered by MODE, for as long as the listener stays:
  flood         a 200 audio/mpeg head, then random bytes as fast as they go
  keepalive     MMS framing: the ASF file's header, then keep-alive chunks ($C)
                without end and no packet
  emptydata     MMS framing: the header, then data chunks with no payload
  endlesshead   an HTTP head whose fields never end, a line every 20 ms
  endlessheader MMS framing: a header chunk that declares 900 kB and sends it a
                few bytes at a time, never finishing
  absurd        a WAV stream whose header declares 2^31-1 samples a second and
                65535 channels, then bytes as fast as they go
  hugemeta      the MP3 file with ICY titles every 16000 bytes, each metadata
                block as long as the format allows (4080 bytes)
  redirectloop  302 to /a from everywhere but /a, and from /a back to /radio
  selfplaylist  an M3U playlist whose one entry is its own address
Each connection is logged on stdout as "conn <mode>".
"""
import os
import socket
import struct
import sys
import threading
import time

port, mode = int(sys.argv[1]), sys.argv[2]
asf = open(sys.argv[3], "rb").read() if len(sys.argv) > 3 and sys.argv[3] else b""
mp3 = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""
MMS_HEAD = (b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
            b"Server: Cougar/9.01.01.3814\r\nPragma: features=\"broadcast\"\r\n\r\n")


def chunk(kind, payload, sequence=0):
    long_ext = kind in b"HD"
    length = len(payload) + (8 if long_ext else 4)
    out = b"$" + kind + struct.pack("<HI", length, sequence)
    if long_ext:
        out += struct.pack("<HH", 0x0C00 if kind == b"H" else 0, length)
    return out + payload


def asf_header():
    # The header object and the data object's fixed 50-byte head.
    size = struct.unpack_from("<Q", asf, 16)[0]
    return asf[:size + 50]


def header_chunks(header):
    return b"".join(chunk(b"H", header[i:i + 8000]) for i in range(0, len(header), 8000))


def serve(c):
    request = c.recv(4096)
    print("conn", mode, flush=True)
    path = request.split(b" ", 2)[1] if request.count(b" ") >= 2 else b"/"
    junk = os.urandom(65536)
    if mode == "flood":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
        while True:
            c.sendall(junk)
    elif mode == "keepalive":
        c.sendall(MMS_HEAD + header_chunks(asf_header()))
        keep = chunk(b"C", b"\0\0\0\0") * 4096
        while True:
            c.sendall(keep)
    elif mode == "emptydata":
        c.sendall(MMS_HEAD + header_chunks(asf_header()))
        empty = b"".join(chunk(b"D", b"", n) for n in range(4096))
        while True:
            c.sendall(empty)
    elif mode == "endlesshead":
        c.sendall(b"HTTP/1.0 200 OK\r\n")
        while True:
            c.sendall(b"X-Filler: more\r\n")
            time.sleep(0.02)
    elif mode == "endlessheader":
        header = bytearray(asf_header())
        struct.pack_into("<Q", header, 16, 900 * 1024)
        c.sendall(MMS_HEAD + chunk(b"H", bytes(header[:24])))
        while True:
            c.sendall(chunk(b"H", b"\0" * 64))
            time.sleep(0.01)
    elif mode == "absurd":
        wav = (b"RIFF\xff\xff\xff\x7fWAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 65535,
                                                          0x7FFFFFFF, 0x7FFFFFFF, 65535, 16)
               + b"data\xff\xff\xff\x7f")
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + wav)
        while True:
            c.sendall(junk)
    elif mode == "redirectloop":
        target = b"/radio" if path == b"/a" else b"/a"
        c.sendall(b"HTTP/1.1 302 Found\r\nLocation: " + target +
                  b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    elif mode == "selfplaylist":
        body = b"#EXTM3U\nhttp://127.0.0.1:%d%s\n" % (port, path)
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: %d"
                  b"\r\nConnection: close\r\n\r\n%s" % (len(body), body))
    elif mode == "hugemeta":
        c.sendall(b"ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n")
        title = b"StreamTitle='" + b"Hostile Title " + b"x" * 4000
        block = bytes([255]) + (title + b"';")[:4080].ljust(4080, b"\0")
        at, started = 0, time.monotonic()
        sent = 0
        while True:
            piece = mp3[at:at + 16000]
            if len(piece) < 16000:
                at = 0
                continue
            at += 16000
            c.sendall(piece + block)
            sent += 16000
            # 128 kb/s, half a second ahead.
            ahead = sent / 16000 - (time.monotonic() - started) - 0.5
            if ahead > 0:
                time.sleep(ahead)


def guarded(c):
    try:
        serve(c)
    except OSError:
        pass
    finally:
        c.close()


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", port))
srv.listen(16)
print("listening", port, flush=True)
while True:
    conn, _ = srv.accept()
    threading.Thread(target=guarded, args=(conn,), daemon=True).start()
