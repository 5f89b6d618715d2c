#!/usr/bin/python3
"""A FUSE file system for the disc-search tests, run in the foreground.

fuse_share.py dead MOUNTPOINT MARKER
    answers no request, like a network share whose server has gone; the
    first request that arrives creates MARKER.
fuse_share.py live MOUNTPOINT
    serves one directory, Games, holding one 2 GiB disc image.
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


def main():
    kind, mountpoint = sys.argv[1], sys.argv[2]
    share = DeadShare(sys.argv[3]) if kind == "dead" else LiveShare()
    FUSE(share, mountpoint, foreground=True)


if __name__ == "__main__":
    main()
