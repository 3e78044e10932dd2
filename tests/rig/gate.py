#!/usr/bin/env python3
"""A gate in front of a station: listens on 127.0.0.1 and lets through only the
connections that come from the allowed source addresses (the rig's proxies,
whose outgoing connections leave from addresses of their own on the loopback
network), forwarding them byte for byte both ways to the station. A connection
from any other address is reset at once, before a byte of it is read, so that a
player that went around its proxy gets no station.

  gate.py LISTEN_PORT TARGET_HOST TARGET_PORT ALLOWED_SOURCE...

LISTEN_PORT 0 takes a free port. Logs on stdout "listening PORT" once it
accepts, then one line per connection: "allowed SOURCE:PORT" or
"refused SOURCE:PORT", and "closed SOURCE:PORT up BYTES down BYTES" when an
allowed one ends (up: towards the station).
"""
import socket
import struct
import sys
import threading

lock = threading.Lock()


def log(*parts):
    with lock:
        print(*parts, flush=True)


def pump(src, dst, counted):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
            counted[0] += len(data)
    except OSError:
        pass
    # The other side learns of the end as it would without the gate.
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def forward(client, source, target):
    try:
        station = socket.create_connection(target, timeout=10)
        station.settimeout(None)
    except OSError as e:
        log("closed", source, "station unreachable:", e)
        reset(client)
        return
    up, down = [0], [0]
    towards = threading.Thread(target=pump, args=(client, station, up), daemon=True)
    towards.start()
    pump(station, client, down)
    towards.join()
    client.close()
    station.close()
    log("closed", source, "up", up[0], "down", down[0])


def reset(conn):
    # A zero linger time makes close() send RST instead of FIN.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    port, target = int(sys.argv[1]), (sys.argv[2], int(sys.argv[3]))
    allowed = set(sys.argv[4:])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(64)
    log("listening", server.getsockname()[1])
    while True:
        conn, (host, peer_port) = server.accept()
        source = f"{host}:{peer_port}"
        if host in allowed:
            log("allowed", source)
            threading.Thread(target=forward, args=(conn, source, target), daemon=True).start()
        else:
            log("refused", source)
            reset(conn)


if __name__ == "__main__":
    main()
