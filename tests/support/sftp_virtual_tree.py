"""A made-up, read-only file tree for SFTP test servers that speak the
protocol themselves: folders, files whose bytes come from a function, and
symbolic links, each with the attributes it is listed with.
"""

import stat
import time

import sftp_wire as w

FIXTURE_TIME = 1709618828  # 2024-03-05 06:07:08 UTC

PATTERN = bytes(range(256)) * 1025


def pattern(offset, length):
    """LENGTH bytes of the repeating 0..255 pattern, as if it began at 0."""
    out = bytearray()
    while len(out) < length:
        start = (offset + len(out)) % 256
        out += PATTERN[start:start + min(length - len(out), len(PATTERN) - 256)]
    return bytes(out)


class Node:
    type_bits = stat.S_IFREG

    def __init__(self, size=0, perm=0o644, atime=None, mtime=FIXTURE_TIME, raw_attrs=None):
        self.size, self.perm, self.atime, self.mtime = size, perm, atime, mtime
        self.raw_attrs = raw_attrs

    def attrs(self):
        if self.raw_attrs is not None:
            return self.raw_attrs
        return w.attrs(size=self.size, uid=1000, gid=1000, perm=self.type_bits | self.perm,
                       atime=self.atime, mtime=self.mtime)

    def longname(self, name):
        when = time.strftime("%b %e  %Y", time.gmtime(self.mtime)).encode()
        return b"%s    1 tarn     tarn     %8d %s %s" % (
            stat.filemode(self.type_bits | self.perm).encode(), self.size, when, name)


class File(Node):
    """READER(offset, length) gives the bytes there, or None at the end."""

    def __init__(self, data=b"", reader=None, **kw):
        kw.setdefault("size", len(data))
        super().__init__(**kw)
        self.reader = reader or (lambda off, n: data[off:off + n] or None)

    def read(self, offset, length):
        return self.reader(offset, length)


class Link(Node):
    type_bits = stat.S_IFLNK

    def __init__(self, target):
        super().__init__(size=len(target), perm=0o777)
        self.target = target


class Dir(Node):
    type_bits = stat.S_IFDIR

    def __init__(self, entries=None, **kw):
        kw.setdefault("size", 4096)
        kw.setdefault("perm", 0o755)
        super().__init__(**kw)
        self.entries = dict(entries or {})

    def names(self):
        """(name, node) pairs in listing order; may be a generator."""
        return iter(self.entries.items())

    def lookup(self, name):
        return self.entries.get(name)


class StatusError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


class Tree:
    """Paths in a tree of nodes: "/" is ROOT; a path that names an entry of
    ROOT exactly (even one with "/" in it, or "..") is that entry."""

    MAX_LINKS = 32

    def __init__(self, root):
        self.root = root

    @staticmethod
    def parts(path):
        return [p for p in path.split(b"/") if p not in (b"", b".")]

    def normalize(self, path):
        out = []
        for p in self.parts(path):
            if p == b"..":
                out = out[:-1]
            else:
                out.append(p)
        return b"/" + b"/".join(out)

    def find(self, path, follow_last=True):
        name = path[1:] if path.startswith(b"/") else path
        exact = self.root.lookup(name) if name else None
        if exact is not None and not (isinstance(exact, Link) and follow_last):
            return exact
        stack, queue, hops = [], self.parts(path), 0
        while queue:
            part = queue.pop(0)
            if part == b"..":
                stack = stack[:-1]
                continue
            here = stack[-1] if stack else self.root
            child = here.lookup(part) if isinstance(here, Dir) else None
            if child is None:
                raise StatusError(w.NO_SUCH_FILE, "No such file")
            if isinstance(child, Link) and (queue or follow_last):
                hops += 1
                if hops > self.MAX_LINKS:
                    raise StatusError(w.FAILURE, "Too many levels of symbolic links")
                if child.target.startswith(b"/"):
                    stack = []
                queue = self.parts(child.target) + queue
                continue
            stack.append(child)
        return stack[-1] if stack else self.root
