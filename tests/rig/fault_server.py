#!/usr/bin/env python3
"""A station that misbehaves on request: a TCP proxy on 127.0.0.1 in front of the
rig's real station, whose behaviour the test switches by writing a mode into a file.

  fault_server.py PORT UPSTREAM_PORT MODE_FILE

Modes (read from MODE_FILE every 20 ms; a change applies to open connections too):
  proxy     forward both ways to the station
  silent    accept and never answer; open connections stop getting data but stay open
  drop      close every connection, and close new ones at once
  garbage   answer every connection with bytes that are no stream
  slow      forward, but the station's data at a quarter of a 128 kb/s stream's rate
  down      nothing listens on the port: connections are refused (the station's
            host is up, its server is not); listening starts again on the next mode

Each new connection is logged on stdout as "conn <seconds> <mode> <first bytes hex>".
"""
import os
import socket
import sys
import threading
import time

port, upstream_port, mode_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
start = time.monotonic()
lock = threading.Lock()


def mode():
    try:
        with open(mode_file) as f:
            return f.read().strip() or "proxy"
    except OSError:
        return "proxy"


def log(*parts):
    with lock:
        print(*parts, flush=True)


def pump(src, dst, alive, from_station):
    try:
        while alive[0]:
            m = mode()
            if m in ("silent",):
                time.sleep(0.02)
                continue
            if m == "drop":
                break
            slow = m == "slow" and from_station
            if slow:
                time.sleep(0.1)
            src.settimeout(0.05)
            try:
                data = src.recv(400 if slow else 65536)
            except socket.timeout:
                continue
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    alive[0] = False
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    m = mode()
    client.settimeout(1.0)
    first = b""
    try:
        first = client.recv(64)
    except OSError:
        pass
    log("conn %.3f %s %s" % (time.monotonic() - start, m, first[:16].hex()))
    if m == "drop":
        client.close()
        return
    if m == "silent":
        while mode() == "silent":
            time.sleep(0.05)
        client.close()
        return
    if m == "garbage":
        try:
            client.sendall(os.urandom(4096) + b"\r\n\r\n" + os.urandom(65536))
            time.sleep(0.5)
        except OSError:
            pass
        client.close()
        return
    try:
        up = socket.create_connection(("127.0.0.1", upstream_port))
        up.sendall(first)
    except OSError:
        client.close()  # the station behind is down: so is this one
        return
    alive = [True]
    threading.Thread(target=pump, args=(up, client, alive, True), daemon=True).start()
    pump(client, up, alive, False)


def listener():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(16)
    srv.settimeout(0.02)
    return srv


def main():
    srv = None if mode() == "down" else listener()
    log("listening %d" % port)
    while True:
        if mode() == "down":
            if srv is not None:
                srv.close()
                srv = None
                log("down %.3f" % (time.monotonic() - start))
            time.sleep(0.02)
            continue
        if srv is None:
            srv = listener()
            log("up %.3f" % (time.monotonic() - start))
        try:
            c, _ = srv.accept()
        except socket.timeout:
            continue
        c.settimeout(None)
        threading.Thread(target=serve, args=(c,), daemon=True).start()


main()
