#!/usr/bin/env python3
"""A control-link client for the tests.

    controlclient.py PORT WAIT_MS[:LINES[:MORE_MS]] CHUNK...

Connects to 127.0.0.1:PORT, sends each CHUNK (with \\r and \\n escapes) as a
write of its own, 300 ms apart, then reads for WAIT_MS milliseconds or until
the Router closes the connection (or, with LINES, until that many whole lines
have arrived, and then MORE_MS milliseconds more for anything that should not
come). Prints a JSON object: "data" (what arrived,
as text) and "closed" (whether the Router closed the connection).
"""
import json
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    wait_ms, _, rest = sys.argv[2].partition(":")
    lines, _, more_ms = rest.partition(":")
    wait = int(wait_ms) / 1000.0
    lines = int(lines) if lines else 0
    more = int(more_ms) / 1000.0 if more_ms else 0.0
    chunks = [c.encode("latin-1").decode("unicode_escape").encode("latin-1") for c in sys.argv[3:]]
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    received = b""
    closed = False
    for chunk in chunks:
        sock.sendall(chunk)
        time.sleep(0.3)
    deadline = time.monotonic() + wait
    sock.settimeout(0.1)
    while time.monotonic() < deadline:
        try:
            data = sock.recv(4096)
        except socket.timeout:
            continue
        except ConnectionResetError:
            closed = True
            break
        if not data:
            closed = True
            break
        received += data
        if lines and received.count(b"\n") >= lines:
            if not more:
                break
            deadline = min(deadline, time.monotonic() + more)
            lines = 0
    sock.close()
    print(json.dumps({"data": received.decode("latin-1"), "closed": closed}))


if __name__ == "__main__":
    main()
