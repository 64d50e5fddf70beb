#!/usr/bin/python3
"""Drives the player's FTP server with Python's ftplib, a client nobody here
wrote, through every command the server offers, and prints what each step
answered as JSON lines: {"step": name, "reply": "<first reply line>"} or
{"step": name, "value": ...}.

  ftp_client.py HOST PORT PASSWORD passive|active
"""

import ftplib
import io
import json
import os
import socket
import sys

host, port, password, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


def out(step, **fields):
    print(json.dumps(dict(step=step, **fields)), flush=True)


def attempt(step, call):
    try:
        result = call()
        out(step, reply=str(result).splitlines()[0] if result is not None else "")
        return result
    except ftplib.all_errors as error:
        out(step, reply=str(error).splitlines()[0] if str(error) else type(error).__name__)
        return None


def connect():
    ftp = ftplib.FTP()
    ftp.connect(host, port, timeout=20)
    ftp.set_pasv(mode == "passive")
    return ftp


ftp = connect()
out("welcome", reply=ftp.getwelcome())
attempt("PWD before login", lambda: ftp.sendcmd("PWD"))
attempt("FEAT before login", lambda: ftp.sendcmd("FEAT"))
attempt("AUTH TLS", lambda: ftp.sendcmd("AUTH TLS"))
attempt("wrong password", lambda: ftp.login("root", "wrong"))
ftp.close()

ftp = connect()
attempt("login", lambda: ftp.login("root", password))
for command in ["SYST", "OPTS UTF8 ON", "NOOP", "TYPE I", "MODE S", "STRU F", "PWD", "MKD sub", "CWD sub", "XPWD",
                "CDUP", "XMKD other", "XRMD other", "ALLO 100", "HELP", "SITE HELP", "PBSZ 0", "PROT P", "CCC",
                "XYZ", "EPSV", "PASV", "MODE B", "TYPE E", "REST x", "RNTO nothing"]:
    attempt(command, lambda: ftp.sendcmd(command))
feat = ftp.sendcmd("FEAT")
out("FEAT", value=feat.splitlines())
out("STAT", value=ftp.sendcmd("STAT").splitlines())

payload = os.urandom(300 * 1024)
attempt("STOR", lambda: ftp.storbinary("STOR Demo.vede", io.BytesIO(payload)))
attempt("SIZE", lambda: ftp.sendcmd("SIZE Demo.vede"))
attempt("MDTM", lambda: ftp.sendcmd("MDTM Demo.vede"))
got = io.BytesIO()
attempt("RETR", lambda: ftp.retrbinary("RETR Demo.vede", got.write))
out("RETR equal", value=got.getvalue() == payload)
tail = io.BytesIO()
attempt("REST RETR", lambda: ftp.retrbinary("RETR Demo.vede", tail.write, rest=100000))
out("REST RETR equal", value=tail.getvalue() == payload[100000:])
# A resumed upload: the first part, then the rest from its end.
attempt("STOR part", lambda: ftp.storbinary("STOR sub/Resumed.vede", io.BytesIO(payload[:70000])))
attempt("REST STOR", lambda: ftp.storbinary("STOR sub/Resumed.vede", io.BytesIO(payload[70000:]), rest=70000))
resumed = io.BytesIO()
attempt("RETR resumed", lambda: ftp.retrbinary("RETR /sub/Resumed.vede", resumed.write))
out("resumed equal", value=resumed.getvalue() == payload)

listing = []
attempt("LIST", lambda: ftp.retrlines("LIST", listing.append))
out("LIST lines", value=listing)
attempt("NLST", lambda: None)
out("NLST names", value=sorted(ftp.nlst()))
out("MLSD", value=sorted([name, facts.get("type"), facts.get("size")] for name, facts in ftp.mlsd()))
attempt("MLST", lambda: ftp.sendcmd("MLST Demo.vede"))
out("STAT path", value=ftp.sendcmd("STAT Demo.vede").splitlines())

attempt("RNFR", lambda: ftp.sendcmd("RNFR Demo.vede"))
attempt("RNTO", lambda: ftp.sendcmd("RNTO Renamed.vede"))
attempt("DELE", lambda: ftp.delete("sub/Resumed.vede"))
attempt("RMD", lambda: ftp.rmd("sub"))

# The jail.
attempt("CWD above the root", lambda: ftp.cwd(".."))
attempt("RETR ../ escape", lambda: ftp.retrbinary("RETR ../../../../etc/hostname", io.BytesIO().write))
attempt("RETR absolute", lambda: ftp.retrbinary("RETR /etc/hostname", io.BytesIO().write))
attempt("SIZE link out", lambda: ftp.sendcmd("SIZE out.vede"))
attempt("RETR link out", lambda: ftp.retrbinary("RETR out.vede", io.BytesIO().write))
attempt("CWD link out", lambda: ftp.cwd("outdir"))
attempt("MKD drive", lambda: ftp.mkd("C:\\x"))
attempt("DELE NUL", lambda: ftp.sendcmd("DELE a\0b"))
# No third-party data connections.
attempt("PORT elsewhere", lambda: ftp.sendcmd("PORT 10,1,2,3,7,208"))
attempt("EPRT elsewhere", lambda: ftp.sendcmd("EPRT |1|10.1.2.3|2000|"))
attempt("ABOR idle", lambda: ftp.sendcmd("ABOR"))
attempt("QUIT", lambda: ftp.quit())

# A line over the limit ends the session.
raw = socket.create_connection((host, port), timeout=10)
raw.recv(1000)
raw.sendall(b"NOOP " + b"x" * 5000 + b"\r\n")
answer = b""
try:
    while True:
        chunk = raw.recv(1000)
        if not chunk:
            break
        answer += chunk
except OSError:
    pass
out("long line", reply=answer.decode(errors="replace").splitlines()[0] if answer else "", value=True)
