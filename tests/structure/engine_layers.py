#!/usr/bin/env python3
"""Includes in the engine run one way, down its layers: the Listen at the top
(session, playback), then the stations, then the readers and the sound's parts,
then the connector and the rules everything shares. A header that reaches back
up, or a Qt header anywhere in the engine, fails with the line that does it; so does a reader that reaches a socket."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src" / "engine"
# The folder of each layer; a file may include from its own layer or any lower one.
LAYERS = {
    "connector": 0,
    "buffer": 1,
    "reader": 1,
    "output": 1,
    "decoder": 2,
    "station": 2,
    "": 3,  # the Listen: session, playback, the sound's path, the module
}
# The readers are pure (bytes in, events out): nothing that waits or touches a socket.
NOT_IN_READERS = ("sys/socket.h", "poll.h", "netinet/tcp.h", "unistd.h",
                  "engine/connector/tcp_connection.h", "engine/connector/tls_stream.h",
                  "engine/connector/resolver.h", "engine/connector/deadline.h",
                  "engine/connector/abort_signal.h", "engine/connector/byte_stream.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def layer_of(path: str):
    parts = path.split("/")
    return LAYERS.get(parts[0] if len(parts) > 1 else "")


faults = []
for source in sorted(ROOT.rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    own = layer_of(str(source.relative_to(ROOT)))
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = match.group(1)
        where = f"{source.relative_to(ROOT.parent.parent)}:{number}: {line.strip()}"
        if target.startswith("Q") or target.startswith("Qt"):
            faults.append(f"{where}: the engine is plain C++, without Qt")
        if str(source.relative_to(ROOT)).startswith("reader/") and target.startswith(NOT_IN_READERS):
            faults.append(f"{where}: a reader waits for nothing and has no socket")
        if not target.startswith("engine/"):
            continue
        theirs = layer_of(target[len("engine/"):])
        if theirs is None:
            faults.append(f"{where}: a folder of no known layer")
        elif own is not None and theirs > own:
            faults.append(f"{where}: reaches up a layer")
if faults:
    print("\n".join(faults))
    sys.exit(1)
print(f"engine includes run down its layers ({ROOT})")
