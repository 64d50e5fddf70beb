#!/usr/bin/python3
"""A project server's SFTP side for tests: AsyncSSH serving a folder by
SFTP, with password logins only.

  sftp_peer.py --root DIR --host-key FILE [--listen ADDRESS] [--port N]
               [--user NAME] --password-file FILE [--authorized-key FILE]
               [--read-delay-file FILE]

The client sees DIR as "/" (so DIR/com/visuals is "/com/visuals"). The host
key is read from FILE, or made (Ed25519) and written there when FILE does not
exist. The password is read from a file, so it never shows in the process
list. With --authorized-key the user may also log in with that public key
(for OpenSSH's sftp, which cannot be given a password by a program).
With --read-delay-file every file read first waits the number of seconds
the file holds (when it exists and is not 0), one read after another, so a
transfer takes long enough to be caught in the middle; the file is read
anew for every read. Prints
"ready PORT" once it takes connections, and a line "login NAME ok|refused"
on standard error for every password tried.
"""
import argparse
import asyncio
import os
import sys

import asyncssh


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host-key", required=True)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=22)
    parser.add_argument("--user", default="root")
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--authorized-key")
    parser.add_argument("--read-delay-file")
    args = parser.parse_args()
    with open(args.password_file, encoding="utf-8") as f:
        password = f.read().rstrip("\n")

    if os.path.exists(args.host_key):
        key = asyncssh.read_private_key(args.host_key)
    else:
        key = asyncssh.generate_private_key("ssh-ed25519")
        key.write_private_key(args.host_key)

    class Server(asyncssh.SSHServer):
        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return True

        def public_key_auth_supported(self):
            return args.authorized_key is not None

        def validate_public_key(self, username, key):
            return username == args.user and key == client_key

        def validate_password(self, username, tried):
            ok = username == args.user and tried == password
            print(f"login {username} {'ok' if ok else 'refused'}", file=sys.stderr, flush=True)
            return ok

    client_key = asyncssh.read_public_key(args.authorized_key) if args.authorized_key else None
    root = os.fsencode(os.path.abspath(args.root))

    reading = asyncio.Lock()

    def read_delay():
        try:
            with open(args.read_delay_file, encoding="utf-8") as f:
                return float(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0.0

    class SlowSFTPServer(asyncssh.SFTPServer):
        async def read(self, file_obj, offset, size):
            delay = read_delay()
            if delay <= 0:
                return super().read(file_obj, offset, size)
            async with reading:
                await asyncio.sleep(delay)
                return super().read(file_obj, offset, size)

    sftp_server = SlowSFTPServer if args.read_delay_file else asyncssh.SFTPServer

    async def serve():
        # AsyncSSH binds without SO_REUSEADDR unless asked: a restart on the
        # same port then fails for a minute while the last connection of the
        # peer before it lingers in TIME-WAIT.
        server = await asyncssh.create_server(
            Server, args.listen, args.port, server_host_keys=[key], reuse_address=True,
            sftp_factory=lambda channel: sftp_server(channel, chroot=root))
        port = server.sockets[0].getsockname()[1]
        print(f"ready {port}", flush=True)
        await asyncio.Event().wait()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
