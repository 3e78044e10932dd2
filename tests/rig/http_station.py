#!/usr/bin/env python3
"""A station that left the old streaming servers: plain HTTP audio on 127.0.0.1.

  http_station.py PORT FILE CONTENT_TYPE [TITLE_SECONDS]

Serves FILE (MP3, AAC in ADTS, Ogg ...) in a loop to every GET, paced at the file's
own rate (its size over its length, which ffprobe gives). A client that sends
"Icy-MetaData: 1" gets ICY titles every 8000 bytes: "Rig Song N", with N counting
up every TITLE_SECONDS (default 4). Each connection is logged on stdout as
"conn <seconds>".
"""
import json
import socket
import subprocess
import sys
import threading
import time

port, path, content_type = int(sys.argv[1]), sys.argv[2], sys.argv[3]
title_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 4.0
META_INT = 8000
data = open(path, "rb").read()
probe = json.loads(subprocess.check_output(
    ["ffprobe", "-v", "quiet", "-print_format", "json", "-show_format", path]))
rate = len(data) / float(probe["format"]["duration"])
start = time.monotonic()


def title_block(n):
    text = ("StreamTitle='Rig Song %d';" % n).encode()
    length = (len(text) + 15) // 16
    return bytes([length]) + text.ljust(length * 16, b"\0")


def serve(client):
    request = b""
    while b"\r\n\r\n" not in request and len(request) < 16384:
        chunk = client.recv(4096)
        if not chunk:
            return
        request += chunk
    icy = b"icy-metadata: 1" in request.lower()
    print("conn %.3f icy=%d" % (time.monotonic() - start, icy), flush=True)
    head = "HTTP/1.0 200 OK\r\nContent-Type: %s\r\nicy-name: Rig Plain Station\r\n" % content_type
    if icy:
        head += "icy-metaint: %d\r\n" % META_INT
    client.sendall((head + "\r\n").encode())
    began = time.monotonic()
    sent = 0        # audio bytes sent
    until_meta = META_INT
    last_title = -1
    step = 1024
    try:
        while True:
            piece = bytes(data[(sent + i) % len(data)] for i in range(step)) \
                if (sent % len(data)) + step > len(data) else \
                data[sent % len(data): sent % len(data) + step]
            out = b""
            while piece:
                take = min(len(piece), until_meta) if icy else len(piece)
                out += piece[:take]
                piece = piece[take:]
                until_meta -= take
                if icy and until_meta == 0:
                    n = int((time.monotonic() - start) / title_seconds)
                    out += title_block(n) if n != last_title else b"\0"
                    last_title = n
                    until_meta = META_INT
            client.sendall(out)
            sent += step
            ahead = sent / rate - (time.monotonic() - began)
            if ahead > 0.5:  # a little ahead, as real servers send
                time.sleep(ahead - 0.5)
    except OSError:
        pass
    finally:
        client.close()


def main():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(16)
    print("listening %d" % port, flush=True)
    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


main()
