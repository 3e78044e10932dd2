#!/usr/bin/env python3
"""A station that speaks MMS over TCP only, serving an ASF file (the rig's signal)
on 127.0.0.1, paced in real time. It answers the handshake a player goes through
(initial, timing, protocol, file, header, stream selection, start) and then sends
the file's data packets, looping. A request in any other protocol (an HTTP GET,
say) is answered by closing the connection, as such a server does.

  mmst_server.py PORT FILE.asf

Logs one line per connection on stdout: "conn mms" or "conn other <first bytes>".
"""
import socket
import struct
import sys
import threading
import time

MAGIC = 0xB00BFACE
ASF_DATA_GUID = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")
FILE_PROPS_GUID = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")


def load(path):
    data = open(path, "rb").read()
    header_size = struct.unpack_from("<Q", data, 16)[0]
    if data[header_size:header_size + 16] != ASF_DATA_GUID:
        sys.exit("no data object after the header")
    props = data.find(FILE_PROPS_GUID)
    packets = struct.unpack_from("<Q", data, props + 56)[0]
    duration = struct.unpack_from("<Q", data, props + 64)[0] / 1e7
    preroll = struct.unpack_from("<Q", data, props + 80)[0] / 1e3
    packet_size = struct.unpack_from("<I", data, props + 92)[0]
    start = header_size + 50
    body = [data[start + i * packet_size: start + (i + 1) * packet_size] for i in range(packets)]
    return data[:start], body, max(duration - preroll, 0.01) / packets


def command(seq, kind, body=b""):
    """A server command packet: the client checks the type at 36 and status at 40."""
    payload = struct.pack("<IIQI", 0, seq, 0, 0)  # len8 (fixed below), seq, timestamp, len8-2
    payload += struct.pack("<HHI", kind, 4, 0) + body  # type, direction, status 0
    payload += b"\0" * (-len(payload) % 8)
    # The length counts what follows the 16-byte start; the client reads it as
    # the bytes after the first 12, less 4.
    n8 = len(payload) // 8
    payload = struct.pack("<I", n8) + payload[4:16] + struct.pack("<I", n8 - 2) + payload[20:]
    return struct.pack("<IIII", 1, MAGIC, len(payload), 0x20534D4D) + payload


def data_packet(seq, packet_id, flags, payload):
    return struct.pack("<IBBH", seq, packet_id, flags, len(payload) + 8) + payload


def read_command(conn, first):
    head = first + recv_exact(conn, 16 - len(first))
    if struct.unpack_from("<I", head, 4)[0] != MAGIC:
        return None, b""
    length = struct.unpack_from("<I", head, 8)[0]
    rest = recv_exact(conn, length)
    packet = head + rest
    return struct.unpack_from("<H", packet, 36)[0], packet


def recv_exact(conn, n):
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise ConnectionError("closed")
        out += chunk
    return out


def serve(conn, header, packets, period):
    seq = 0
    first = conn.recv(16)
    if len(first) < 8 or struct.unpack_from("<I", first, 4)[0] != MAGIC:
        print("conn other", first[:16].hex(), flush=True)
        conn.close()
        return
    print("conn mms", flush=True)
    replies = {0x01: 0x01, 0x18: 0x15, 0x02: 0x02, 0x05: 0x06, 0x33: 0x21}
    pending = first
    while True:
        kind, packet = read_command(conn, pending)
        pending = b""
        if kind is None or kind == 0x0D:
            break
        seq += 1
        if kind in replies:
            conn.sendall(command(seq, replies[kind]))
        elif kind == 0x15:
            conn.sendall(command(seq, 0x11))
            conn.sendall(data_packet(0, 2, 0x0C, header))
        elif kind == 0x07:
            packet_id = packet[68] if len(packet) > 68 else 4
            conn.sendall(command(seq, 0x05))
            stream(conn, packet_id, packets, period)
            break
    conn.close()


def stream(conn, packet_id, packets, period):
    start = time.monotonic() - 0.3  # a little ahead, as servers send a preroll
    i = 0
    while True:
        due = start + i * period
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        conn.sendall(data_packet(i, packet_id, 0, packets[i % len(packets)]))
        i += 1


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    header, packets, period = load(path)
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(8)
    print("listening", port, flush=True)
    while True:
        c, _ = srv.accept()
        threading.Thread(target=lambda: safe(serve, c, header, packets, period), daemon=True).start()


def safe(f, c, *args):
    try:
        f(c, *args)
    except OSError:
        c.close()


main()
