#!/usr/bin/python3
"""Silent peers for the notice listener, in a process of their own (so their
descriptors are not the player's): opens COUNT connections to
127.0.0.1:PORT, taking the source addresses in turn from SOURCES, sends
nothing on them, and reports on standard output:

  connected N   once all attempts are made (N of them succeeded)
  closed K      each time the number of connections the player closed changes

It holds the others until its standard input closes.

  notify_flood_peer.py PORT COUNT SOURCE[,SOURCE...]
"""

import selectors
import socket
import sys

port, count, sources = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3].split(",")

held = []
for i in range(count):
    peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    peer.settimeout(10)
    try:
        peer.bind((sources[i % len(sources)], 0))
        peer.connect(("127.0.0.1", port))
    except OSError as error:
        print("connect failed: %s" % error, file=sys.stderr, flush=True)
        peer.close()
        continue
    peer.setblocking(False)
    held.append(peer)
print("connected %d" % len(held), flush=True)

watch = selectors.DefaultSelector()
for peer in held:
    watch.register(peer, selectors.EVENT_READ)
watch.register(sys.stdin, selectors.EVENT_READ)
closed = 0
while True:
    changed = False
    for key, _ in watch.select():
        if key.fileobj is sys.stdin:
            if not sys.stdin.buffer.read1(4096):
                sys.exit(0)
            continue
        try:
            data = key.fileobj.recv(4096)
        except BlockingIOError:
            continue
        except ConnectionResetError:
            data = b""
        if data:
            continue
        # The player closed it (an end or a reset).
        watch.unregister(key.fileobj)
        key.fileobj.close()
        closed += 1
        changed = True
    if changed:
        print("closed %d" % closed, flush=True)
