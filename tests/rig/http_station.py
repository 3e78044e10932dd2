#!/usr/bin/env python3
"""A station that left the old streaming servers: plain HTTP audio on 127.0.0.1.

  http_station.py [--chunked] PORT FILE CONTENT_TYPE [TITLE_SECONDS]

Serves FILE (MP3, AAC in ADTS, Ogg ...) in a loop to every GET, paced at the file's
own rate (its size over its length, which ffprobe gives). A client that sends
"Icy-MetaData: 1" gets ICY titles every 8000 bytes: "Rig Song N", with N counting
up every TITLE_SECONDS (default 4). Each connection is logged on stdout as
"conn <seconds>".

With --chunked, or for a path that ends in "/chunked", the answer is "HTTP/1.1"
with "Transfer-Encoding: chunked", even to an HTTP/1.0 request, as some servers
send it: chunks of irregular sizes (1 byte to 3000), hex in either case, an
extension now and then, sent in pieces that cut size lines and line ends apart.
"""
import json
import random
import socket
import subprocess
import sys
import threading
import time

args = [a for a in sys.argv[1:] if a != "--chunked"]
always_chunked = len(args) < len(sys.argv) - 1
port, path, content_type = int(args[0]), args[1], args[2]
title_seconds = float(args[3]) if len(args) > 3 else 4.0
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


def chunked(out, rand):
    """`out` as chunks of irregular sizes, each written its own way."""
    encoded = b""
    while out:
        n = min(len(out), rand.choice((1, 2, 7, 100, 417, 1000, 1024, 3000, rand.randint(1, 3000))))
        size = "%x" % n if rand.random() < 0.5 else "%X" % n
        if rand.random() < 0.2:
            size += ";rig=%d" % rand.randint(0, 99)
        encoded += size.encode() + b"\r\n" + out[:n] + b"\r\n"
        out = out[n:]
    return encoded


def send_cut(client, encoded, rand):
    """Sends in pieces of irregular sizes, so that lines are cut anywhere."""
    while encoded:
        n = rand.randint(1, 2000)
        client.sendall(encoded[:n])
        encoded = encoded[n:]


def serve(client):
    request = b""
    while b"\r\n\r\n" not in request and len(request) < 16384:
        chunk = client.recv(4096)
        if not chunk:
            return
        request += chunk
    icy = b"icy-metadata: 1" in request.lower()
    target = request.split(b" ")[1] if request.count(b" ") >= 2 else b"/"
    chunks = always_chunked or target.split(b"?")[0].endswith(b"/chunked")
    print("conn %.3f icy=%d%s" % (time.monotonic() - start, icy, " chunked" if chunks else ""),
          flush=True)
    head = "HTTP/1.0 200 OK\r\nContent-Type: %s\r\nicy-name: Rig Plain Station\r\n" % content_type
    if icy:
        head += "icy-metaint: %d\r\n" % META_INT
    if chunks:
        head = "HTTP/1.1" + head[len("HTTP/1.0"):] + "Transfer-Encoding: chunked\r\n"
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    rand = random.Random(port)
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
            if chunks:
                send_cut(client, chunked(out, rand), rand)
            else:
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
