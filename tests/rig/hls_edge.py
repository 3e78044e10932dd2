#!/usr/bin/python3
"""A CDN edge in front of a live HLS stream on disk, on 127.0.0.1.

  hls_edge.py PORT DIR LAG_SECONDS

Serves DIR's files over HTTP/1.0 as nginx would, except that a segment written
less than LAG_SECONDS ago answers 404, as an edge node does that lists a segment
before it has it. Each request is logged on stdout as "<status> <path>".
"""
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, root, lag = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t"}


class Edge(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", kind="text/plain"):
        print(status, self.path, flush=True)
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        name = os.path.normpath(self.path.split("?", 1)[0]).lstrip("/")
        path = os.path.join(root, name)
        if name.startswith("..") or not os.path.isfile(path):
            return self.answer(404)
        ext = os.path.splitext(name)[1]
        if ext == ".ts" and time.time() - os.path.getmtime(path) < lag:
            return self.answer(404)
        with open(path, "rb") as f:
            self.answer(200, f.read(), TYPES.get(ext, "application/octet-stream"))


server = ThreadingHTTPServer(("127.0.0.1", port), Edge)
print("listening", flush=True)
server.serve_forever()
