#!/usr/bin/env python3
"""A name server on 127.0.0.1 (UDP) for the program's lookups.

  name_server.py PORT silent|answers

silent: reads every query and never answers (a dead or firewalled name server).
answers: "station.test" is 127.0.0.1 (A); "dual.test" is ::1 (AAAA) and 127.0.0.2,
127.0.0.3 (A, in that order); every other name does not exist (NXDOMAIN).
Each query is logged on stdout as "query <name>".
"""
import socket
import struct
import sys

port, mode = int(sys.argv[1]), sys.argv[2]

A, AAAA = 1, 28
RECORDS = {
    "station.test": {A: ["127.0.0.1"]},
    "dual.test": {AAAA: ["::1"], A: ["127.0.0.2", "127.0.0.3"]},
}


def question(packet):
    labels, i = [], 12
    while i < len(packet) and packet[i]:
        n = packet[i]
        labels.append(packet[i + 1:i + 1 + n].decode("ascii", "replace"))
        i += 1 + n
    return ".".join(labels), i + 5  # the name, and the end of the question


def answer(packet):
    name, end = question(packet)
    qtype = struct.unpack(">H", packet[end - 4:end - 2])[0]
    records = RECORDS.get(name.lower())
    flags = 0x8180 if records is not None else 0x8183
    addresses = (records or {}).get(qtype, [])
    head = packet[:2] + struct.pack(">HHHHH", flags, 1, len(addresses), 0, 0)
    body = packet[12:end]
    for address in addresses:
        data = socket.inet_pton(socket.AF_INET6 if qtype == AAAA else socket.AF_INET, address)
        body += b"\xc0\x0c" + struct.pack(">HHIH", qtype, 1, 60, len(data)) + data
    return head + body


s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
print("listening %d %s" % (port, mode), flush=True)
while True:
    packet, peer = s.recvfrom(4096)
    if len(packet) < 17:
        continue
    print("query %s" % question(packet)[0], flush=True)
    if mode == "answers":
        s.sendto(answer(packet), peer)
