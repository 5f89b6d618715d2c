#!/usr/bin/python3
"""A FUSE file system for the disc-search tests, run in the foreground.

fuse_share.py dead MOUNTPOINT MARKER
    answers no request, like a network share whose server has gone; the
    first request that arrives creates MARKER.
fuse_share.py live MOUNTPOINT
    serves one directory, Games, holding one 2 GiB disc image.
fuse_share.py image MOUNTPOINT MARKER
    lists two 2 GiB disc images but answers no open or read of them, like a
    drive that stops answering once asked for data; the first such request
    creates MARKER.
fuse_share.py receipt MOUNTPOINT MARKER
    serves one finished build's build-receipt.json, noting each read of it
    in MARKER.reads, until MARKER.stop exists; from then on it answers no
    request, as dead does.
"""
import errno
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

GIB = 1 << 30


class DeadShare(Operations):
    def __init__(self, marker):
        self.marker = marker

    def __call__(self, op, *args):
        if op in ("init", "destroy"):
            return None
        if not os.path.exists(self.marker):
            with open(self.marker, "w") as out:
                out.write(op + "\n")
        threading.Event().wait()  # taken, never answered


class LiveShare(Operations):
    tree = {"/": ["Games"], "/Games": ["Lunafell.iso"]}

    def getattr(self, path, fh=None):
        now = time.time()
        if path in self.tree:
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_size": 0,
                    "st_mtime": now, "st_atime": now, "st_ctime": now}
        if path == "/Games/Lunafell.iso":
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": 2 * GIB,
                    "st_mtime": now, "st_atime": now, "st_ctime": now}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path not in self.tree:
            raise FuseOSError(errno.ENOENT)
        return [".", ".."] + self.tree[path]


class StuckImageShare(Operations):
    names = ["Lunafell.iso", "Other.iso"]

    def __init__(self, marker):
        self.dead = DeadShare(marker)

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_size": 0,
                    "st_mtime": 1000, "st_atime": 1000, "st_ctime": 1000}
        if path[1:] in self.names:
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": 2 * GIB,
                    "st_mtime": 1000, "st_atime": 1000, "st_ctime": 1000}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path != "/":
            raise FuseOSError(errno.ENOENT)
        return [".", ".."] + self.names

    def open(self, path, flags):
        return self.dead("open", path)

    def read(self, path, size, offset, fh):
        return self.dead("read", path)


class ReceiptShare(Operations):
    text = b'{"status": "built-unverified"}\n'

    def __init__(self, marker):
        self.marker = marker
        self.dead = DeadShare(marker)

    def __call__(self, op, *args):
        if op not in ("init", "destroy") and os.path.exists(self.marker + ".stop"):
            return self.dead(op, *args)
        return super().__call__(op, *args)

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_size": 0,
                    "st_mtime": 1000, "st_atime": 1000, "st_ctime": 1000}
        if path == "/build-receipt.json":
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": len(self.text),
                    "st_mtime": 1000, "st_atime": 1000, "st_ctime": 1000}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path != "/":
            raise FuseOSError(errno.ENOENT)
        return [".", "..", "build-receipt.json"]

    def open(self, path, flags):
        if path != "/build-receipt.json":
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        with open(self.marker + ".reads", "a") as out:
            out.write("read\n")
        return self.text[offset:offset + size]


def main():
    kind, mountpoint = sys.argv[1], sys.argv[2]
    if kind == "dead":
        share = DeadShare(sys.argv[3])
    elif kind == "image":
        share = StuckImageShare(sys.argv[3])
    elif kind == "receipt":
        share = ReceiptShare(sys.argv[3])
    else:
        share = LiveShare()
    FUSE(share, mountpoint, foreground=True)


if __name__ == "__main__":
    main()
