"""An SFTP version 3 server that speaks the protocol itself over a paramiko
channel, serving a made-up tree (sftp_virtual_tree.py), with faults no
correct server would commit. Whatever it does not serve is answered with a
STATUS error; writes are refused.
"""

import paramiko

import sftp_wire as w
from sftp_virtual_tree import Dir, File, Link, StatusError, Tree


class RawSftp(paramiko.SubsystemHandler):
    """SFTP version 3 over the channel, with the scenario's faults."""

    BATCH = 100
    MAX_HANDLES = 1000

    def __init__(self, channel, name, server, root, faults, deadline, log):
        """ROOT: the tree's top folder. FAULTS: "wrong-id" (every STATUS
        carries the request id plus one), "stall-read" or "stall-open" (no
        answer to anything after the first READ or OPEN of a file)."""
        super().__init__(channel, name, server)
        self.tree = Tree(root)
        self.wrong_id = "wrong-id" in faults
        self.stall_after = next((f[len("stall-"):] for f in faults if f.startswith("stall-")), None)
        self.stalled = False
        self.deadline, self.log = deadline, log
        self.handles, self.next_handle = {}, 0

    def start_subsystem(self, name, transport, channel):
        self.chan = channel
        try:
            kind, body = w.read_packet(channel, self.deadline)
            if kind != w.INIT:
                return
            w.send_packet(channel, w.VERSION, w.u32(3))
            while True:
                kind, body = w.read_packet(channel, self.deadline)
                self.serve(kind, w.Reader(body))
        except (EOFError, w.Timeout, ValueError, OSError, paramiko.SSHException):
            pass

    # -- replies

    def status(self, rid, code, message=""):
        if self.wrong_id:
            rid += 1
        w.send_packet(self.chan, w.STATUS, w.u32(rid) + w.u32(code) + w.string(message.encode()) + w.string(b"en"))

    def reply(self, kind, rid, payload):
        w.send_packet(self.chan, kind, w.u32(rid) + payload)

    def new_handle(self, value):
        if len(self.handles) >= self.MAX_HANDLES:
            raise StatusError(w.FAILURE, "Too many open handles")
        self.next_handle += 1
        handle = b"%d" % self.next_handle
        self.handles[handle] = value
        return handle

    def handle_of(self, r, kind):
        value = self.handles.get(r.string())
        if value is None or value[0] != kind:
            raise StatusError(w.FAILURE, "Bad handle")
        return value

    # -- requests

    def serve(self, kind, r):
        rid = r.u32()
        if self.stalled:
            self.log(f"{w.TYPE_NAMES.get(kind, kind)} {rid} (not answered)")
            return
        try:
            self.answer(kind, rid, r)
        except StatusError as e:
            self.status(rid, e.code, str(e))
        except ValueError:
            self.status(rid, w.BAD_MESSAGE, "Bad message")

    def answer(self, kind, rid, r):
        name = w.TYPE_NAMES.get(kind, str(kind))
        if kind in (w.CLOSE, w.READ, w.READDIR, w.FSTAT, w.WRITE, w.FSETSTAT):
            self.log(f"{name} {rid}")
        elif kind != w.EXTENDED:
            path = r.string()
            self.log(f"{name} {rid} {path!r}")
            r = w.Reader(w.string(path) + r.rest())
        if kind == w.REALPATH:
            path = self.tree.normalize(r.string())
            self.reply(w.NAME, rid, w.u32(1) + w.string(path) + w.string(path) + w.u32(0))
        elif kind in (w.STAT, w.LSTAT):
            node = self.tree.find(r.string(), follow_last=kind == w.STAT)
            self.reply(w.ATTRS, rid, node.attrs())
        elif kind == w.FSTAT:
            self.reply(w.ATTRS, rid, self.handle_of(r, "file")[1].attrs())
        elif kind == w.OPENDIR:
            node = self.tree.find(r.string())
            if not isinstance(node, Dir):
                raise StatusError(w.FAILURE, "Not a directory")
            self.reply(w.HANDLE, rid, w.string(self.new_handle(("dir", node.names()))))
        elif kind == w.READDIR:
            self.readdir(rid, self.handle_of(r, "dir")[1])
        elif kind == w.OPEN:
            path, pflags = r.string(), r.u32()
            if pflags & (w.FXF_WRITE | w.FXF_APPEND | w.FXF_CREAT | w.FXF_TRUNC):
                raise StatusError(w.PERMISSION_DENIED, "Read-only")
            node = self.tree.find(path)
            if not isinstance(node, File):
                raise StatusError(w.FAILURE, "Not a file")
            self.reply(w.HANDLE, rid, w.string(self.new_handle(("file", node))))
            self.stalled = self.stall_after == "open"
        elif kind == w.READ:
            node = self.handle_of(r, "file")[1]
            offset, length = r.u64(), r.u32()
            data = node.read(offset, length)
            if data is None:
                self.status(rid, w.EOF, "End of file")
            else:
                self.reply(w.DATA, rid, w.string(data))
            self.stalled = self.stall_after == "read"
        elif kind == w.CLOSE:
            if self.handles.pop(r.string(), None) is None:
                raise StatusError(w.FAILURE, "Bad handle")
            self.status(rid, w.OK, "Closed")
        elif kind == w.READLINK:
            node = self.tree.find(r.string(), follow_last=False)
            if not isinstance(node, Link):
                raise StatusError(w.FAILURE, "Not a link")
            self.reply(w.NAME, rid, w.u32(1) + w.string(node.target) + w.string(node.target) + w.u32(0))
        elif kind == w.EXTENDED:
            self.log(f"{name} {rid} {r.string()!r}")
            raise StatusError(w.OP_UNSUPPORTED, "Unsupported")
        elif kind in (w.WRITE, w.SETSTAT, w.FSETSTAT, w.REMOVE, w.MKDIR, w.RMDIR, w.RENAME, w.SYMLINK):
            raise StatusError(w.PERMISSION_DENIED, "Read-only")
        else:
            raise StatusError(w.OP_UNSUPPORTED, "Unsupported")

    def readdir(self, rid, names):
        """Up to BATCH entries, fewer when the reply would pass 64 KiB."""
        body, count = b"", 0
        for name, node in names:
            body += w.string(name) + w.string(node.longname(name)) + node.attrs()
            count += 1
            if count >= self.BATCH or len(body) > 1 << 16:
                break
        if count == 0:
            self.status(rid, w.EOF, "End of directory")
        else:
            self.reply(w.NAME, rid, w.u32(count) + body)
