#!/usr/bin/env python3
"""A link between a player and a station: a TCP relay on 127.0.0.1 that delays,
paces and at times stops what crosses it, as a slow or failing network would.

  link_relay.py --target HOST:PORT [--port N] [--profile NAME] [--rtt-ms MS]
                [--rate-kbit KBIT] [--stall AT:SECONDS ...] [--stats FILE]
                [--port-file FILE] [--hold-kib KIB] [--bucket-ms MS]
                [--clock-at-launch]
  link_relay.py --self-check

Every connection accepted on 127.0.0.1:PORT (0: any free port, printed as
"listening PORT" and written to --port-file) is carried to HOST:PORT:

- round trip: each direction holds its bytes for half the round trip (they can
  be delivered one-way delay after they arrived); the connection to the station
  is opened one round trip after the player's, as a handshake would take;
- rate: each direction of the link (shared by all its connections) delivers at
  most RATE kbit/s, in bursts of at most --bucket-ms (default 4 ms) worth;
- stalls: from AT for SECONDS (seconds on the link's clock, which starts at the
  first accepted connection, or at launch with --clock-at-launch) nothing is
  delivered in either direction on any connection; what arrives meanwhile is held
  and delivered afterwards, paced by the rate;
- bytes are delivered unchanged and in order; an end of stream (half-close) or a
  reset is passed on after the bytes queued before it;
- at most --hold-kib (default 256) KiB are held per direction of a connection:
  above it the relay stops reading from that sender, which TCP then holds back.

Profiles (--rtt-ms, --rate-kbit and --stall given explicitly replace theirs):
  none     no delay, no rate limit, no stall
  mobile   round trip 250 ms, 1 Mbit/s, nothing for 2 s at 20 s and at 45 s
  bad      round trip 400 ms, 600 kbit/s, nothing for 3 s at 15 s and 4 s at 40 s

--stats FILE is JSON, rewritten whole every second and at exit (SIGTERM, SIGINT):
the link configured, the clock's start, each connection accepted (its time on the
link's clock, bytes each way, when it ended), bytes each way, the stalls applied
(actual start and end), the most held in one direction of one connection, and
connections a minute since the clock started.

--self-check starts a local source and a relay with a small link of its own and
checks the round trip, the rate, a stall, that bytes come out as they went in
and that a slow reader keeps the relay's memory bounded; exits 0 when all hold.
"""
import argparse
import asyncio
import collections
import hashlib
import json
import os
import signal
import socket
import sys
import time

PROFILES = {
    "none": {"rtt_ms": 0.0, "rate_kbit": 0.0, "stalls": []},
    "mobile": {"rtt_ms": 250.0, "rate_kbit": 1000.0, "stalls": [(20.0, 2.0), (45.0, 2.0)]},
    "bad": {"rtt_ms": 400.0, "rate_kbit": 600.0, "stalls": [(15.0, 3.0), (40.0, 4.0)]},
}
READ_SIZE = 65536


class Link:
    """What the link does, and its clock."""

    def __init__(self, rtt_ms, rate_kbit, stalls, bucket_ms, hold_bytes):
        self.rtt = rtt_ms / 1000.0
        self.one_way = self.rtt / 2
        self.rate = rate_kbit * 1000.0 / 8  # bytes a second; 0: unlimited
        self.stalls = sorted(stalls)
        self.bucket = bucket_ms / 1000.0
        self.hold = hold_bytes
        self.start = None  # monotonic time of the clock's start
        self.start_wall = None
        self.started = asyncio.Event()
        # Each direction's time at which what it was given has gone through.
        self.free_at = {"up": 0.0, "down": 0.0}

    def start_clock(self):
        if self.start is None:
            self.start = time.monotonic()
            self.start_wall = time.time()
            self.started.set()

    def now(self):
        return time.monotonic() - self.start if self.start is not None else 0.0

    def stall_end(self, t):
        """The end of the stall under way at link time t (None if none)."""
        for at, length in self.stalls:
            if at <= t < at + length:
                return at + length
        return None

    def chunk(self):
        """How much one delivery may hand over at once."""
        if self.rate <= 0:
            return READ_SIZE
        return max(512, int(self.rate * self.bucket))

    async def wait_delivery(self, ready_at):
        """Waits until link time ready_at and outside any stall."""
        while True:
            t = self.now()
            if t < ready_at:
                await asyncio.sleep(ready_at - t)
                continue
            end = self.stall_end(t)
            if end is None:
                return
            await asyncio.sleep(end - t)

    async def pace(self, direction, n):
        """Waits until the direction's rate lets n more bytes through."""
        if self.rate <= 0:
            return
        now = time.monotonic()
        done = max(self.free_at[direction], now) + n / self.rate
        self.free_at[direction] = done
        # A burst of up to one bucket goes at once; the rest waits its turn.
        if done - now > self.bucket:
            await asyncio.sleep(done - now - self.bucket)


class Stats:
    def __init__(self, link, path, target):
        self.link, self.path, self.target = link, path, target
        self.connections = []
        self.bytes = {"up": 0, "down": 0}
        self.held_max = {"up": 0, "down": 0}
        self.stalls_applied = []

    def snapshot(self):
        link = self.link
        elapsed = link.now()
        minutes = elapsed / 60.0
        return {
            "link": {"rtt_ms": link.rtt * 1000, "rate_kbit": link.rate * 8 / 1000,
                     "stalls": [[at, length] for at, length in link.stalls],
                     "bucket_ms": link.bucket * 1000, "hold_bytes": link.hold,
                     "target": self.target},
            "clock_start": link.start_wall,
            "now": round(elapsed, 3),
            "accepted": len(self.connections),
            "connections": self.connections,
            "bytes_up": self.bytes["up"],
            "bytes_down": self.bytes["down"],
            "held_max_up": self.held_max["up"],
            "held_max_down": self.held_max["down"],
            "stalls_applied": self.stalls_applied,
            "connections_a_minute": round(len(self.connections) / minutes, 2) if minutes > 0 else None,
        }

    def write(self):
        if not self.path:
            return
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.snapshot(), f, indent=1)
        os.replace(tmp, self.path)


class Direction:
    """One direction of one connection: reads from src, holds, delivers to dst."""

    def __init__(self, name, link, stats, record, src, dst):
        self.name, self.link, self.stats, self.record = name, link, stats, record
        self.src, self.dst = src, dst
        self.queue = collections.deque()  # (ready_at, bytes or "eof" or "reset")
        self.held = 0
        self.room = asyncio.Event()
        self.room.set()
        self.more = asyncio.Event()

    async def read(self, opened):
        loop = asyncio.get_running_loop()
        await opened.wait()
        end = "eof"
        while True:
            if self.held >= self.link.hold:
                self.room.clear()
                await self.room.wait()
                continue
            try:
                data = await loop.sock_recv(self.src, min(READ_SIZE, self.link.hold - self.held))
            except OSError:
                data, end = b"", "reset"
            ready = self.link.now() + self.link.one_way
            if not data:
                self.queue.append((ready, end))
                self.more.set()
                return
            self.queue.append((ready, data))
            self.held += len(data)
            self.stats.held_max[self.name] = max(self.stats.held_max[self.name], self.held)
            self.more.set()

    async def deliver(self, opened_at):
        loop = asyncio.get_running_loop()
        while True:
            if not self.queue:
                self.more.clear()
                await self.more.wait()
                continue
            ready, data = self.queue[0]
            await self.link.wait_delivery(max(ready, opened_at[0]))
            if isinstance(data, str):
                self.queue.popleft()
                if data == "eof":
                    try:
                        self.dst.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    return "eof"
                return "reset"
            piece = data[: self.link.chunk()]
            await self.link.pace(self.name, len(piece))
            # The pacing may have reached into a stall: nothing goes while it lasts.
            await self.link.wait_delivery(0)
            try:
                await loop.sock_sendall(self.dst, piece)
            except OSError:
                return "reset"
            if len(piece) == len(data):
                self.queue.popleft()
            else:
                self.queue[0] = (ready, data[len(piece):])
            self.held -= len(piece)
            self.stats.bytes[self.name] += len(piece)
            self.record["bytes_" + self.name] += len(piece)
            self.room.set()


def small_buffers(sock):
    # What the kernel holds for the relay is part of the link: kept small, so that
    # back-pressure reaches the sender soon after the relay's own bound.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)


async def carry(link, stats, client, target):
    loop = asyncio.get_running_loop()
    link.start_clock()
    record = {"at": round(link.now(), 3), "bytes_up": 0, "bytes_down": 0, "ended": None}
    stats.connections.append(record)
    client.setblocking(False)
    small_buffers(client)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setblocking(False)
    small_buffers(server)
    opened = asyncio.Event()
    opened_at = [0.0]
    up = Direction("up", link, stats, record, client, server)
    down = Direction("down", link, stats, record, server, client)
    tasks = []
    try:
        # The handshake's round trip, outside stalls.
        await link.wait_delivery(link.now() + link.rtt)
        try:
            await loop.sock_connect(server, target)
        except OSError:
            return
        opened_at[0] = link.now()
        opened.set()
        tasks = [asyncio.ensure_future(x) for x in (
            up.read(opened), down.read(opened), up.deliver(opened_at), down.deliver(opened_at))]
        delivers = {tasks[2], tasks[3]}
        ends = 0
        while delivers:
            done, delivers = await asyncio.wait(delivers, return_when=asyncio.FIRST_COMPLETED)
            for t in done:
                if t.result() == "reset":
                    return
                ends += 1
    finally:
        for t in tasks:
            t.cancel()
        for s in (client, server):
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            except OSError:
                pass
            s.close()
        record["ended"] = round(link.now(), 3)


async def watch_stalls(link, stats):
    await link.started.wait()
    for at, length in link.stalls:
        t = link.now()
        if t < at:
            await asyncio.sleep(at - t)
        entry = {"start": round(link.now(), 3), "end": None}
        stats.stalls_applied.append(entry)
        t = link.now()
        if t < at + length:
            await asyncio.sleep(at + length - t)
        entry["end"] = round(link.now(), 3)


async def serve(args):
    link = Link(args.rtt_ms, args.rate_kbit, args.stalls, args.bucket_ms, args.hold_kib * 1024)
    host, port = args.target.rsplit(":", 1)
    target = (host, int(port))
    stats = Stats(link, args.stats, args.target)
    if args.clock_at_launch:
        link.start_clock()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print("listening %d" % port, flush=True)

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    async def accept():
        while True:
            client, _ = await loop.sock_accept(listener)
            asyncio.ensure_future(carry(link, stats, client, target))

    async def write_stats():
        while True:
            stats.write()
            await asyncio.sleep(1.0)

    background = [asyncio.ensure_future(x) for x in (accept(), write_stats(), watch_stalls(link, stats))]
    await stop.wait()
    for t in background:
        t.cancel()
    stats.write()
    listener.close()


def parse_stall(text):
    at, length = text.split(":")
    return float(at), float(length)


def options(argv):
    p = argparse.ArgumentParser(description="A delaying, pacing, stalling TCP relay.")
    p.add_argument("--target", help="HOST:PORT the connections are carried to")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--profile", choices=sorted(PROFILES), default="none")
    p.add_argument("--rtt-ms", type=float)
    p.add_argument("--rate-kbit", type=float, help="0: unlimited")
    p.add_argument("--stall", action="append", type=parse_stall, metavar="AT:SECONDS")
    p.add_argument("--stats")
    p.add_argument("--port-file")
    p.add_argument("--hold-kib", type=int, default=256)
    p.add_argument("--bucket-ms", type=float, default=4.0)
    p.add_argument("--clock-at-launch", action="store_true")
    p.add_argument("--self-check", action="store_true")
    a = p.parse_args(argv)
    profile = PROFILES[a.profile]
    a.rtt_ms = profile["rtt_ms"] if a.rtt_ms is None else a.rtt_ms
    a.rate_kbit = profile["rate_kbit"] if a.rate_kbit is None else a.rate_kbit
    a.stalls = profile["stalls"] if a.stall is None else a.stall
    if not a.self_check and not a.target:
        p.error("--target is needed")
    return a


# ---------------------------------------------------------------------------
# The self-check: a source of its own and the relay as a separate process.

CHECK_RTT_MS, CHECK_RATE_KBIT = 200, 800
CHECK_STALL = (7.0, 1.5)
CHECK_HOLD_KIB = 64
CHECK_BYTES = 1536 * 1024


def pattern(seed, n):
    """n reproducible bytes that do not compress or repeat."""
    out, i = bytearray(), 0
    while len(out) < n:
        out += hashlib.shake_256(b"%d:%d" % (seed, i)).digest(65536)
        i += 1
    return bytes(out[:n])


def source_server():
    """A source on 127.0.0.1: its first line says what to do.
    ECHO         echoes every byte back
    SEND N SEED  sends N bytes of pattern(SEED) as fast as they go, then closes
    SINK         reads to the end of the stream, answers with its SHA-256, closes
    FLOOD        sends without end; "sent N" lines tell the check how far it got
    """
    import threading
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    flood = {"sent": 0}

    def line_of(c):
        buf = b""
        while not buf.endswith(b"\n"):
            b = c.recv(1)
            if not b:
                break
            buf += b
        return buf.decode().split()

    def handle(c):
        try:
            words = line_of(c)
            if words[0] == "ECHO":
                while True:
                    b = c.recv(4096)
                    if not b:
                        break
                    c.sendall(b)
            elif words[0] == "SEND":
                c.sendall(pattern(int(words[2]), int(words[1])))
            elif words[0] == "SINK":
                h = hashlib.sha256()
                while True:
                    b = c.recv(65536)
                    if not b:
                        break
                    h.update(b)
                c.sendall(h.hexdigest().encode())
            elif words[0] == "FLOOD":
                block = os.urandom(65536)
                while True:
                    c.sendall(block)
                    flood["sent"] += len(block)
        except OSError:
            pass
        finally:
            c.close()

    def accept():
        while True:
            c, _ = srv.accept()
            threading.Thread(target=handle, args=(c,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return srv.getsockname()[1], flood


class CheckFailed(Exception):
    pass


def poll(what, deadline, test, every=0.05):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        v = test()
        if v:
            return v
        time.sleep(every)
    raise CheckFailed("%s: not within %.0f s" % (what, deadline))


def rss_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def self_check():
    import subprocess
    import tempfile
    import threading
    work = tempfile.mkdtemp(prefix="link-check.")
    source_port, flood = source_server()
    stats_path, port_path = os.path.join(work, "stats.json"), os.path.join(work, "port")
    relay = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "--target", "127.0.0.1:%d" % source_port,
         "--rtt-ms", str(CHECK_RTT_MS), "--rate-kbit", str(CHECK_RATE_KBIT),
         "--stall", "%g:%g" % CHECK_STALL, "--hold-kib", str(CHECK_HOLD_KIB),
         "--clock-at-launch", "--stats", stats_path, "--port-file", port_path],
        stdout=subprocess.DEVNULL)
    results = []

    def ok(text):
        results.append(text)
        print("ok   " + text, flush=True)

    def stats():
        try:
            return json.load(open(stats_path))
        except (OSError, ValueError):
            return None

    try:
        port = int(poll("the relay's port", 20, lambda: os.path.exists(port_path) and open(port_path).read()))
        poll("the relay's stats", 20, stats)
        rss0 = rss_kib(relay.pid)
        rate = CHECK_RATE_KBIT * 1000 / 8

        def connect(first_line):
            c = socket.create_connection(("127.0.0.1", port), timeout=60)
            c.sendall(first_line.encode() + b"\n")
            return c

        # The round trip: one byte there and back, a few times on one connection.
        c = connect("ECHO")
        trips = []
        for i in range(5):
            t0 = time.monotonic()
            c.sendall(b"x")
            if c.recv(1) != b"x":
                raise CheckFailed("the echo did not come back")
            trips.append(time.monotonic() - t0)
        c.close()
        rtt = sorted(trips)[len(trips) // 2]
        want = CHECK_RTT_MS / 1000
        if not 0.85 * want <= rtt <= want + 0.25:
            raise CheckFailed("round trip %.3f s, the link's is %.3f s (trips %s)" % (
                rtt, want, ["%.3f" % t for t in trips]))
        ok("round trip %.3f s for %.3f s" % (rtt, want))

        # Both directions at once, through the stall: bytes unchanged, the rate, and
        # nothing delivered while the link is stalled.
        data_up = pattern(1, CHECK_BYTES)
        got_down = []  # (monotonic time, byte count)
        errors = []

        def download():
            try:
                c = connect("SEND %d 2" % CHECK_BYTES)
                h = hashlib.sha256()
                while True:
                    b = c.recv(65536)
                    if not b:
                        break
                    got_down.append((time.monotonic(), len(b)))
                    h.update(b)
                c.close()
                got_down.append(("hash", h.hexdigest()))
            except OSError as e:
                errors.append("download: %s" % e)

        answer = []

        def upload():
            try:
                c = connect("SINK")
                c.sendall(data_up)
                c.shutdown(socket.SHUT_WR)
                b = b""
                while True:
                    x = c.recv(100)
                    if not x:
                        break
                    b += x
                answer.append(b.decode())
                c.close()
            except OSError as e:
                errors.append("upload: %s" % e)

        # A slow reader of a source that sends as fast as it can: the relay holds
        # at most its bound, the source is held back by TCP.
        slow = {"read": 0, "stop": False}

        def slow_reader():
            try:
                c = connect("FLOOD")
                while not slow["stop"]:
                    b = c.recv(1024)
                    if not b:
                        break
                    slow["read"] += len(b)
                    time.sleep(0.05)
                c.close()
            except OSError as e:
                errors.append("slow reader: %s" % e)

        threads = [threading.Thread(target=f, daemon=True) for f in (download, upload)]
        for t in threads:
            t.start()
        budget = CHECK_BYTES / rate + CHECK_STALL[1] + 60
        for t in threads:
            t.join(budget)
            if t.is_alive():
                raise CheckFailed("the transfers did not end within %.0f s" % budget)
        if errors:
            raise CheckFailed("; ".join(errors))
        if got_down[-1] != ("hash", hashlib.sha256(pattern(2, CHECK_BYTES)).hexdigest()):
            raise CheckFailed("the bytes that came down are not the bytes sent")
        if answer != [hashlib.sha256(data_up).hexdigest()]:
            raise CheckFailed("the bytes that went up are not the bytes sent (%s)" % answer)
        ok("%d bytes each way unchanged, ends of stream passed on" % CHECK_BYTES)

        s = poll("the stall's record", 30,
                 lambda: (stats() or {}).get("stalls_applied") and stats()["stalls_applied"][0]["end"] and stats())
        applied = s["stalls_applied"][0]
        if not (CHECK_STALL[0] <= applied["start"] < CHECK_STALL[0] + 0.5 and
                applied["end"] - applied["start"] >= CHECK_STALL[1] - 0.01):
            raise CheckFailed("the stall recorded (%s) is not the one asked for (%s)" % (applied, CHECK_STALL))
        # The check's clock against the relay's: both are this machine's.
        offset = time.time() - time.monotonic()
        stall_from = s["clock_start"] + CHECK_STALL[0] - offset
        stall_to = stall_from + CHECK_STALL[1]
        chunks = got_down[:-1]
        # What was handed over just before the stall may still be on its way.
        during = sum(n for t, n in chunks if stall_from + 0.1 < t < stall_to - 0.05)
        after = sum(n for t, n in chunks if t >= stall_to)
        gap = max(b[0] - a[0] for a, b in zip(chunks, chunks[1:]))
        if during:
            raise CheckFailed("%d bytes came during the stall (%.2f-%.2f s)" % (
                during, applied["start"], applied["end"]))
        if not after:
            raise CheckFailed("nothing came after the stall: the transfer was over before it")
        if gap < CHECK_STALL[1] - 0.15:
            raise CheckFailed("the longest wait for bytes was %.2f s, the stall %.2f s" % (gap, CHECK_STALL[1]))
        ok("nothing delivered during the stall (%.2f-%.2f s; longest wait %.2f s), %d bytes after it" % (
            applied["start"], applied["end"], gap, after))

        # The rate, over the transfer less the stall.
        t_first, t_last = chunks[0][0], chunks[-1][0]
        stalled = max(0.0, min(t_last, stall_to) - max(t_first, stall_from))
        measured = (sum(n for _, n in chunks) - chunks[0][1]) / max(1e-3, t_last - t_first - stalled)
        if not 0.7 * rate <= measured <= 1.15 * rate:
            raise CheckFailed("rate %.0f kbit/s, the link's is %d kbit/s" % (
                measured * 8 / 1000, CHECK_RATE_KBIT))
        ok("rate %.0f kbit/s for %d kbit/s" % (measured * 8 / 1000, CHECK_RATE_KBIT))

        # A slow reader of a source that sends as fast as it can: once the kernel's
        # buffers on the way are full the relay holds its bound and no more, and the
        # source is held back by TCP.
        reader = threading.Thread(target=slow_reader, daemon=True)
        reader.start()
        bound = CHECK_HOLD_KIB * 1024
        poll("the relay's hold filling up", 30,
             lambda: (stats() or {}).get("held_max_down", 0) >= bound * 0.9, every=0.2)
        # The source's own socket buffer (a few MiB here) fills up too; after that
        # it may send only what the reader takes.
        last = [flood["sent"]]

        def source_held_back():
            time.sleep(1.0)
            grown, last[0] = flood["sent"] - last[0], flood["sent"]
            return grown < 256 * 1024

        poll("the flooding source held back", 30, source_held_back, every=0)
        s = poll("the relay's stats", 10, stats)
        held = s["held_max_down"]
        pushed = flood["sent"] - slow["read"]
        rss = rss_kib(relay.pid)
        slow["stop"] = True
        if errors:
            raise CheckFailed("; ".join(errors))
        if held > bound:
            raise CheckFailed("the relay held %d bytes, above its bound %d" % (held, bound))
        if pushed > 8 * 1024 * 1024:
            raise CheckFailed("the flooding source got %d bytes ahead of its reader" % pushed)
        if rss - rss0 > 16 * 1024:
            raise CheckFailed("the relay grew by %d KiB" % (rss - rss0))
        ok("slow reader: the relay held at most %d bytes (bound %d), the source %d KiB ahead, "
           "the relay grew %d KiB" % (held, bound, pushed // 1024, rss - rss0))

        relay.send_signal(signal.SIGTERM)
        relay.wait(20)
        s = stats()
        if s["accepted"] != 4 or s["bytes_down"] < CHECK_BYTES or s["bytes_up"] < CHECK_BYTES:
            raise CheckFailed("the final stats are wrong: %s" % {
                k: s[k] for k in ("accepted", "bytes_up", "bytes_down")})
        ok("final stats: %d connections, %d bytes up, %d bytes down" % (
            s["accepted"], s["bytes_up"], s["bytes_down"]))
    except CheckFailed as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    finally:
        if relay.poll() is None:
            relay.kill()
            relay.wait()
    print("link relay self-check passed", flush=True)
    return 0


def main():
    a = options(sys.argv[1:])
    if a.self_check:
        return self_check()
    asyncio.run(serve(a))
    return 0


if __name__ == "__main__":
    sys.exit(main())
