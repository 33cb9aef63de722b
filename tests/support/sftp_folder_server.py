"""A correct SFTP server (paramiko's) over a folder, for the test servers:
the folder is "/", and no path leads above it. LOG(text) is told each
request with its path.
"""

import os
import posixpath

import paramiko


class FileHandle(paramiko.SFTPHandle):
    def stat(self):
        try:
            return paramiko.SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
        except OSError as e:
            return paramiko.SFTPServer.convert_errno(e.errno)

    def chattr(self, attr):
        try:
            paramiko.SFTPServer.set_file_attr(self.filename, attr)
            return paramiko.SFTP_OK
        except OSError as e:
            return paramiko.SFTPServer.convert_errno(e.errno)


def os_errors(method):
    """Turns an OSError into the SFTP status paramiko sends for it."""

    def call(self, *args):
        try:
            return method(self, *args)
        except OSError as e:
            return paramiko.SFTPServer.convert_errno(e.errno)

    return call


class FolderSftp(paramiko.SFTPServerInterface):
    """The folder ROOT as "/"; no path leads above it."""

    def __init__(self, server, root, log):
        super().__init__(server)
        self.root, self.log = root, log

    def canonicalize(self, path):
        return posixpath.normpath("/" + path.lstrip("/"))

    def _local(self, op, path):
        self.log(f"{op} {path!r}")
        return os.path.join(self.root, self.canonicalize(path).lstrip("/"))

    @os_errors
    def list_folder(self, path):
        local, out = self._local("OPENDIR", path), []
        for name in sorted(os.listdir(local)):
            attr = paramiko.SFTPAttributes.from_stat(os.lstat(os.path.join(local, name)))
            attr.filename = name
            out.append(attr)
        return out

    @os_errors
    def stat(self, path):
        return paramiko.SFTPAttributes.from_stat(os.stat(self._local("STAT", path)))

    @os_errors
    def lstat(self, path):
        return paramiko.SFTPAttributes.from_stat(os.lstat(self._local("LSTAT", path)))

    @os_errors
    def open(self, path, flags, attr):
        local = self._local("OPEN", path)
        mode = getattr(attr, "st_mode", None) or 0o644
        fd = os.open(local, flags, mode & 0o7777)
        if flags & os.O_WRONLY:
            fmode = "ab" if flags & os.O_APPEND else "wb"
        elif flags & os.O_RDWR:
            fmode = "a+b" if flags & os.O_APPEND else "r+b"
        else:
            fmode = "rb"
        handle = FileHandle(flags)
        handle.filename = local
        handle.readfile = handle.writefile = os.fdopen(fd, fmode)
        return handle

    @os_errors
    def remove(self, path):
        os.remove(self._local("REMOVE", path))
        return paramiko.SFTP_OK

    @os_errors
    def rename(self, oldpath, newpath):
        os.rename(self._local("RENAME", oldpath), self._local("RENAME-TO", newpath))
        return paramiko.SFTP_OK

    @os_errors
    def mkdir(self, path, attr):
        os.mkdir(self._local("MKDIR", path), (getattr(attr, "st_mode", None) or 0o755) & 0o7777)
        return paramiko.SFTP_OK

    @os_errors
    def rmdir(self, path):
        os.rmdir(self._local("RMDIR", path))
        return paramiko.SFTP_OK

    @os_errors
    def chattr(self, path, attr):
        paramiko.SFTPServer.set_file_attr(self._local("SETSTAT", path), attr)
        return paramiko.SFTP_OK

    @os_errors
    def symlink(self, target_path, path):
        os.symlink(target_path, self._local("SYMLINK", path))
        return paramiko.SFTP_OK

    @os_errors
    def readlink(self, path):
        return os.readlink(self._local("READLINK", path))
