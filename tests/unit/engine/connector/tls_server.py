#!/usr/bin/env python3
"""A TLS server for the engine's TLS tests, on 127.0.0.1.

  tls_server.py CERT KEY MODE

Prints "listening PORT", then serves one connection after another. For each it
logs "sni NAME" (or "sni -" without one), then, by MODE:
  hello    reads the request, sends "hello", and closes the socket without TLS's
           close_notify, as Icecast and CDNs end a stream
  silent   takes the connection and never starts the handshake
"""
import socket
import ssl
import sys

cert, key, mode = sys.argv[1], sys.argv[2], sys.argv[3]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("listening", listener.getsockname()[1], flush=True)

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
names = []
context.sni_callback = lambda sock, name, ctx: names.append(name or "-") and None
kept = []
while True:
    conn, _ = listener.accept()
    if mode == "silent":
        kept.append(conn)
        continue
    names.clear()
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        print("sni", names[0] if names else "-", flush=True)
        conn.close()
        continue
    print("sni", names[0] if names else "-", flush=True)
    try:
        tls.recv(4096)
        tls.sendall(b"hello")
    except (ssl.SSLError, OSError):
        pass
    # No unwrap(): the socket closes without close_notify.
    tls.close()
