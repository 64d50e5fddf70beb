#!/usr/bin/python3
"""A peer of the player's FTP server that sends FEAT without end and never
reads a byte of what the server answers. Stops when the server closes the
connection, when it has sent MAX_BYTES, or after a minute, and prints one
JSON line: {"sent": bytes, "closed": whether the server closed it}.

  ftp_flood_peer.py PORT MAX_BYTES
"""

import json
import select
import socket
import sys
import time

port, limit = int(sys.argv[1]), int(sys.argv[2])
peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
# A small window, so the server's replies back up at once.
peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
peer.connect(("127.0.0.1", port))
peer.setblocking(False)
block = b"FEAT\r\n" * 10000
sent = 0
closed = False
deadline = time.monotonic() + 60
# Told of the server's close (its FIN or reset) without reading anything.
poller = select.poll()
poller.register(peer, select.POLLOUT | select.POLLRDHUP)
while not closed and time.monotonic() < deadline:
    for _, events in poller.poll(500):
        if events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR):
            closed = True
        elif events & select.POLLOUT and sent < limit:
            try:
                sent += peer.send(block[: limit - sent])
            except BlockingIOError:
                pass
            except OSError:
                closed = True
    if sent >= limit and not closed:
        poller.modify(peer, select.POLLRDHUP)
print(json.dumps({"sent": sent, "closed": closed}), flush=True)
