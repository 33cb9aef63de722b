"""SFTP version 3 on the wire (draft-ietf-secsh-filexfer-02), for the test
servers and checks that must speak it byte by byte: packet types, status
codes, attribute encoding, and packets read from and written to a paramiko
channel within a deadline.

A packet is uint32 length, byte type, then (except INIT and VERSION) uint32
request id and the type's fields; strings are uint32 length plus bytes.
"""

import socket
import struct
import time

# Packet types.
INIT, VERSION, OPEN, CLOSE, READ, WRITE, LSTAT, FSTAT, SETSTAT, FSETSTAT = range(1, 11)
OPENDIR, READDIR, REMOVE, MKDIR, RMDIR, REALPATH, STAT, RENAME, READLINK, SYMLINK = range(11, 21)
STATUS, HANDLE, DATA, NAME, ATTRS = range(101, 106)
EXTENDED, EXTENDED_REPLY = 200, 201

TYPE_NAMES = {
    INIT: "INIT", VERSION: "VERSION", OPEN: "OPEN", CLOSE: "CLOSE", READ: "READ", WRITE: "WRITE",
    LSTAT: "LSTAT", FSTAT: "FSTAT", SETSTAT: "SETSTAT", FSETSTAT: "FSETSTAT", OPENDIR: "OPENDIR",
    READDIR: "READDIR", REMOVE: "REMOVE", MKDIR: "MKDIR", RMDIR: "RMDIR", REALPATH: "REALPATH",
    STAT: "STAT", RENAME: "RENAME", READLINK: "READLINK", SYMLINK: "SYMLINK", STATUS: "STATUS",
    HANDLE: "HANDLE", DATA: "DATA", NAME: "NAME", ATTRS: "ATTRS", EXTENDED: "EXTENDED",
    EXTENDED_REPLY: "EXTENDED_REPLY",
}

# Status codes.
OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, BAD_MESSAGE, NO_CONNECTION, \
    CONNECTION_LOST, OP_UNSUPPORTED = range(9)

# Attribute flags.
ATTR_SIZE, ATTR_UIDGID, ATTR_PERMISSIONS, ATTR_ACMODTIME = 0x1, 0x2, 0x4, 0x8
ATTR_EXTENDED = 0x80000000

# OPEN flags.
FXF_READ, FXF_WRITE, FXF_APPEND, FXF_CREAT, FXF_TRUNC, FXF_EXCL = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20


def u32(n):
    return struct.pack(">I", n & 0xFFFFFFFF)


def u64(n):
    return struct.pack(">Q", n & 0xFFFFFFFFFFFFFFFF)


def string(b):
    return u32(len(b)) + b


def attrs(size=None, uid=None, gid=None, perm=None, atime=None, mtime=None):
    """An ATTRS field with exactly the given values (None: left out)."""
    flags, body = 0, b""
    if size is not None:
        flags |= ATTR_SIZE
        body += u64(size)
    if uid is not None:
        flags |= ATTR_UIDGID
        body += u32(uid) + u32(gid)
    if perm is not None:
        flags |= ATTR_PERMISSIONS
        body += u32(perm)
    if mtime is not None:
        flags |= ATTR_ACMODTIME
        body += u32(atime if atime is not None else mtime) + u32(mtime)
    return u32(flags) + body


class Reader:
    """Reads a packet's fields in order; raises ValueError past its end."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("field runs past the end of the packet")
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def string(self):
        return self.take(self.u32())

    def attrs(self):
        """An ATTRS field as a dict of the values present."""
        flags, out = self.u32(), {}
        if flags & ATTR_SIZE:
            out["size"] = self.u64()
        if flags & ATTR_UIDGID:
            out["uid"], out["gid"] = self.u32(), self.u32()
        if flags & ATTR_PERMISSIONS:
            out["perm"] = self.u32()
        if flags & ATTR_ACMODTIME:
            out["atime"], out["mtime"] = self.u32(), self.u32()
        if flags & ATTR_EXTENDED:
            for _ in range(self.u32()):
                out.setdefault("extended", []).append((self.string(), self.string()))
        return out

    def rest(self):
        return self.take(len(self.data) - self.pos)


class Timeout(Exception):
    """Nothing (more) arrived before the deadline."""


def recv_exact(chan, n, deadline):
    """N bytes from CHAN; EOFError when it closes first, Timeout at DEADLINE
    (a time.monotonic() value)."""
    parts, got = [], 0
    while got < n:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Timeout()
        chan.settimeout(left)
        try:
            part = chan.recv(min(n - got, 1 << 20))
        except socket.timeout:
            raise Timeout() from None
        if not part:
            raise EOFError("channel closed")
        parts.append(part)
        got += len(part)
    return b"".join(parts)


def read_packet(chan, deadline, limit=1 << 20):
    """(type, payload after the type byte). A length of 0 or above LIMIT is a
    ValueError: the peer is not speaking SFTP."""
    length = struct.unpack(">I", recv_exact(chan, 4, deadline))[0]
    if length < 1 or length > limit:
        raise ValueError(f"packet length {length}")
    body = recv_exact(chan, length, deadline)
    return body[0], body[1:]


def send_packet(chan, kind, payload):
    chan.sendall(u32(len(payload) + 1) + bytes([kind]) + payload)
