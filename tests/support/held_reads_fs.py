#!/usr/bin/env python3
"""A read-only view of a folder whose file reads can be held: storage that
takes as long as the test wants (a slow stick, a stalled share).

    held_reads_fs.py SOURCE MOUNTPOINT [--delay-ms N]

Mounts SOURCE read-only at MOUNTPOINT (FUSE; the caller needs the right to
mount, root in a mount namespace of its own) and serves until killed.
Commands on standard input, one a line:
    hold     reads that start from now on wait; answers "holding"
    release  every waiting read goes on, and later ones are not held;
             answers "released"
Standard output: "mounted" once the mount answers, "held <path>" whenever a
read starts to wait. A read held longer than 60 s goes on by itself, so that
a broken caller fails instead of hanging. With --delay-ms every read takes
N ms more (a slow medium, for bench/load_stall_bench).
"""

import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

HOLD_AT_MOST_S = 60

lock = threading.Lock()
released = threading.Event()
released.set()


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class HeldReads(Operations):
    def __init__(self, source, delay_s):
        self.source = os.path.realpath(source)
        self.delay_s = delay_s

    def _real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def init(self, path):
        say("mounted")

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._real(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        keys = ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_CREAT | os.O_TRUNC):
            raise FuseOSError(errno.EROFS)
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if not released.is_set():
            say("held " + path)
            released.wait(HOLD_AT_MOST_S)
        if self.delay_s:
            time.sleep(self.delay_s)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self.source)
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def access(self, path, mode):
        if mode & os.W_OK:
            raise FuseOSError(errno.EROFS)
        if not os.access(self._real(path), mode):
            raise FuseOSError(errno.EACCES)


def commands():
    for line in sys.stdin:
        word = line.strip()
        if word == "hold":
            released.clear()
            say("holding")
        elif word == "release":
            released.set()
            say("released")


def main():
    source, mountpoint = sys.argv[1], sys.argv[2]
    delay_s = float(sys.argv[4]) / 1000 if len(sys.argv) > 4 and sys.argv[3] == "--delay-ms" else 0
    threading.Thread(target=commands, daemon=True).start()
    # Direct I/O: every read of the caller reaches read() above, none is
    # answered from the page cache.
    FUSE(HeldReads(source, delay_s), mountpoint, foreground=True, ro=True, nothreads=False, direct_io=True,
         default_permissions=False)


if __name__ == "__main__":
    main()
