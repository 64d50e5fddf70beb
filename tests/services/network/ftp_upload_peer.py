#!/usr/bin/python3
"""One upload to the player's FTP server with Python's ftplib, ended the way
the first argument says, and what the server answered as JSON lines
{"step": name, "reply": "<first reply line>"} or {"step": name, "value": ...}.

  ftp_upload_peer.py HOST PORT PASSWORD HOW VERB NAME SIZE

HOW: complete  - the whole upload, then a listing
     peek      - half of it, then from a second connection a listing and
                 the target's bytes (their SHA-256), then the rest
     kill      - half of it, then this process dies (SIGKILL)
     reset     - half of it, then the data connection is reset (RST)
     abort     - half of it, then ABOR on the control connection
VERB: STOR or APPE. The bytes are SIZE bytes of a fixed pattern.
"""

import ftplib
import hashlib
import json
import os
import signal
import socket
import struct
import sys

host, port, password, how, verb, name, size = sys.argv[1:8]
port, size = int(port), int(size)
payload = bytes((i * 7 + 3) % 251 for i in range(size))


def out(step, **fields):
    print(json.dumps(dict(step=step, **fields)), flush=True)


def connect():
    ftp = ftplib.FTP()
    ftp.connect(host, port, timeout=20)
    ftp.login("root", password)
    ftp.voidcmd("TYPE I")
    return ftp


def reply_of(call):
    try:
        return str(call()).splitlines()[0]
    except ftplib.all_errors as error:
        return str(error).splitlines()[0]


ftp = connect()
if how == "complete":
    import io
    out("upload", reply=reply_of(lambda: ftp.storbinary(verb + " " + name, io.BytesIO(payload))))
    out("list", value=ftp.nlst())
    ftp.quit()
    sys.exit(0)

data = ftp.transfercmd(verb + " " + name)
half = size // 2
data.sendall(payload[:half])

if how == "peek":
    other = connect()
    out("list", value=other.nlst())
    target = bytearray()
    reply = reply_of(lambda: other.retrbinary("RETR " + name, target.extend))
    out("target", reply=reply, value=hashlib.sha256(bytes(target)).hexdigest())
    other.quit()
    data.sendall(payload[half:])
    data.close()
    out("upload", reply=reply_of(ftp.voidresp))
elif how == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
elif how == "reset":
    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    data.close()
    out("upload", reply=reply_of(ftp.voidresp))
elif how == "abort":
    ftp.putline("ABOR")
    out("upload", reply=reply_of(ftp.getresp))
    out("abort", reply=reply_of(ftp.getresp))
    data.close()
ftp.quit()
