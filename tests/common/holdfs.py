#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A drive that hangs until the test lets it go: a FUSE mount of a folder whose creation of
# files waits. Everything else passes straight through to the folder behind it.
#
#   holdfs.py BACKING MOUNTPOINT
#       Prints "ready" once MOUNTPOINT shows BACKING, then "held NAME" for each file a
#       program starts to create, and holds that creation. A line "release" on standard input
#       lets every held creation go on and holds no more; the end of standard input fails the
#       held ones with EIO (the drive is gone). SIGTERM unmounts and ends.
import errno
import os
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations


class HoldFs(Operations):
    use_ns = True

    def __init__(self, backing):
        self.backing = backing
        self.turn = threading.Condition()
        self.state = "hold"  # then "release" or "fail"

    def real(self, path):
        return self.backing + path

    def init(self, path):
        threading.Thread(target=self.listen, daemon=True).start()
        print("ready", flush=True)

    def listen(self):
        for line in sys.stdin:
            if line.strip() == "release":
                self.decide("release")
        self.decide("fail")

    def decide(self, state):
        with self.turn:
            if self.state == "hold":
                self.state = state
            self.turn.notify_all()

    def __call__(self, op, *args):
        if not hasattr(self, op):
            raise FuseOSError(errno.ENOSYS)
        try:
            return getattr(self, op)(*args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    def create(self, path, mode, fi=None):
        with self.turn:
            if self.state == "hold":
                print("held " + os.path.basename(path), flush=True)
                self.turn.wait_for(lambda: self.state != "hold")
                if self.state == "fail":
                    raise FuseOSError(errno.EIO)
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def getattr(self, path, fh=None):
        st = os.lstat(self.real(path)) if fh is None else os.fstat(fh)
        return {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size")} | {
            "st_atime": st.st_atime_ns, "st_mtime": st.st_mtime_ns, "st_ctime": st.st_ctime_ns}

    def open(self, path, flags):
        return os.open(self.real(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self.real(path), length)
        else:
            os.ftruncate(fh, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fdatasync(fh) if datasync else os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.real(path), ns=times)

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return {key: getattr(st, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree", "f_favail",
            "f_flag", "f_namemax")}


if __name__ == "__main__":
    FUSE(HoldFs(os.path.realpath(sys.argv[1])), sys.argv[2], foreground=True, fsname="holdfs")
