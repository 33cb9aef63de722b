#!/usr/bin/python3
"""Scriptable SSH/SFTP server on loopback for tests of what a client does with
bad input. Run it with Debian's /usr/bin/python3 (python3-paramiko 2.12).

Usage: hostile_sftp_server.py SCENARIO [ARG] [--port N] [--port-file F]
                              [--known-hosts F] [--root DIR] [--log F]
                              [--lifetime SECONDS]

It listens on 127.0.0.1 (--port 0, the default, takes a free port) and
prints two lines on standard output: the port, then the SHA-256 fingerprint
of its host key ("SHA256:...", as ssh-keygen -l prints it). --port-file
writes the same two lines to a file, --known-hosts a known_hosts file with
its host key for "[127.0.0.1]:PORT" (each made whole by a rename). The host
key is a new ed25519 key on every start. It serves any number of connections, each
on its own thread, and exits after --lifetime seconds (default 300), on
SIGTERM or SIGINT, or when the process that started it has gone.

Log-on: any user name with the password "tarnpass", except in the
kbd-interactive and partial scenarios. --log appends a line for each SFTP
request received ("OPEN 3 b'/readme.txt'") and each log-on attempt.

Scenarios (SCENARIO ARG):
  normal          a correct SFTP server (paramiko's) over --root (default:
                  a new folder holding readme.txt, removed at exit)
  many-entries N  /many lists N entries (default 2,000,000), made as the
                  client reads them, at most 100 to a READDIR reply;
                  /many/entry-0000007.txt is 7 bytes long, and so on
  bad-names       / lists entries named "a/b", "..", ".", "a/../../etc",
                  "nul\\0byte", b"\\xff\\xfe-not-utf8", "cr\\r\\nlf", "" and
                  one of 100,000 "n" bytes, each a 10-byte file, beside
                  ok.txt; a request for "/NAME" finds the entry NAME exactly
  lying-attrs     / lists huge.bin (size 2^64-1, gives 1000 bytes), old.txt
                  (atime 0x80000000, mtime 0xFFFFFFFF: negative as int32),
                  short.bin (listed as 1 MiB, gives 1000 bytes and then
                  EOF), noattrs.txt (no attributes at all), self-link (a link
                  to itself) and a/ holding b -> .. (a/b/a/b/... never ends)
  endless-read    /endless.bin is listed as 1 MiB, but READ at any offset
                  gives all it asked for and never EOF
  oversized-read  /oversized.bin (1 MiB): every READ reply carries 4096 bytes
                  more than asked for
  wrong-id        every STATUS reply carries the request id plus one (the
                  other replies carry the right one)
  stall [read|open]  /data.bin (1 MiB): after the first READ reply (read, the
                  default) or the first OPEN reply of a file (open), no
                  request is answered any more; the connection stays open
  kbd-interactive as normal, but the only log-on is keyboard-interactive: an
                  instruction and two prompts, "Name: " (echoed) and
                  "Code: " (hidden), answered "tarn" and "123456"
  partial         as normal, but log-on takes two steps: publickey (any key,
                  its signature checked) answered with partial success, then
                  keyboard-interactive with one hidden prompt "One-time code: "
                  answered "123456"
The hostile scenarios (all but normal, kbd-interactive and partial) serve a
read-only tree of their own, with /readme.txt beside what is listed above,
and speak SFTP version 3 themselves (raw_sftp_server.py beside this file);
whatever they do not serve is answered with a STATUS error.
"""

import argparse
import base64
import hashlib
import io
import logging
import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time

import paramiko
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sftp_wire as w  # noqa: E402
from raw_sftp_server import RawSftp  # noqa: E402
from sftp_folder_server import FolderSftp  # noqa: E402
from sftp_virtual_tree import Dir, File, Link, pattern  # noqa: E402

PASSWORD = "tarnpass"
KBD_ANSWERS = ["tarn", "123456"]
ONE_TIME_CODE = "123456"
README = b"Tarnwick hostile SFTP test server.\n"


class Log:
    """Lines to --log, from any thread; nothing without --log."""

    def __init__(self, path):
        self.file = open(path, "a", buffering=1, encoding="utf-8", errors="replace") if path else None
        self.lock = threading.Lock()

    def __call__(self, text):
        if self.file:
            with self.lock:
                self.file.write(text + "\n")

    def handler(self):
        """A logging handler that writes here."""
        log = self

        class Handler(logging.Handler):
            def emit(self, record):
                log(self.format(record))

        return Handler()


# ---------------------------------------------------------------- log-on

class Auth(paramiko.ServerInterface):
    """MODE: "password", "kbd-interactive" or "partial" (see the scenarios)."""

    def __init__(self, mode, log):
        self.mode, self.log = mode, log
        self.key_proven = False
        self.code_only = False

    def get_allowed_auths(self, username):
        if self.mode == "partial":
            return "keyboard-interactive" if self.key_proven else "publickey"
        return self.mode

    def check_auth_password(self, username, password):
        ok = self.mode == "password" and password == PASSWORD
        self.log(f"AUTH password {username!r} {'accepted' if ok else 'refused'}")
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_auth_publickey(self, username, key):
        if self.mode != "partial":
            return paramiko.AUTH_FAILED
        # paramiko asks this before it checks the signature, and again for a
        # mere query without one: only a signature that checks out counts.
        check = key.verify_ssh_sig

        def verify(data, msg):
            ok = check(data, msg)
            self.key_proven = self.key_proven or ok
            self.log(f"AUTH publickey {username!r} signature {'good' if ok else 'bad'}")
            return ok

        key.verify_ssh_sig = verify
        return paramiko.AUTH_PARTIALLY_SUCCESSFUL

    def check_auth_interactive(self, username, submethods):
        if self.mode == "kbd-interactive":
            return paramiko.InteractiveQuery("Tarnwick test log-on", "Answer both prompts.",
                                             ("Name: ", True), ("Code: ", False))
        if self.mode == "partial" and self.key_proven:
            self.code_only = True
            return paramiko.InteractiveQuery("", "Enter the one-time code.", ("One-time code: ", False))
        return paramiko.AUTH_FAILED

    def check_auth_interactive_response(self, responses):
        wanted = [ONE_TIME_CODE] if self.code_only else KBD_ANSWERS
        ok = list(responses) == wanted
        self.log(f"AUTH keyboard-interactive {'accepted' if ok else 'refused'}")
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


# ---------------------------------------------------------------- the hostile trees

class ManyEntries(Dir):
    """COUNT files, made as they are listed."""

    NAME = re.compile(rb"entry-(\d{7})\.txt")

    def __init__(self, count):
        super().__init__()
        self.count = count

    def names(self):
        return ((b"entry-%07d.txt" % i, File(size=i)) for i in range(self.count))

    def lookup(self, name):
        m = self.NAME.fullmatch(name)
        if m and int(m.group(1)) < self.count:
            return File(size=int(m.group(1)), reader=lambda off, n: None)
        return None


def small(content=b"0123456789"):
    return File(content)


def tree_many_entries(arg):
    count = int(arg) if arg else 2_000_000
    return Dir({b"readme.txt": small(README), b"many": ManyEntries(count)})


def tree_bad_names(arg):
    names = [b"a/b", b"..", b".", b"a/../../etc", b"nul\0byte", b"\xff\xfe-not-utf8",
             b"cr\r\nlf", b"", b"n" * 100_000]
    return Dir({b"readme.txt": small(README), b"ok.txt": small(),
                **{name: small() for name in names}})


def tree_lying_attrs(arg):
    def first_1000_bytes(off, n):
        return pattern(off, min(n, 1000 - off)) if off < 1000 else None

    return Dir({
        b"readme.txt": small(README),
        b"huge.bin": File(size=2**64 - 1, reader=first_1000_bytes),
        b"old.txt": File(b"old\n", atime=0x80000000, mtime=0xFFFFFFFF),
        b"short.bin": File(size=1 << 20, reader=first_1000_bytes),
        b"noattrs.txt": File(b"no attributes\n", raw_attrs=w.u32(0)),
        b"self-link": Link(b"self-link"),
        b"a": Dir({b"b": Link(b"..")}),
    })


def tree_endless_read(arg):
    return Dir({b"readme.txt": small(README),
                b"endless.bin": File(size=1 << 20, reader=lambda off, n: pattern(off, min(n, 1 << 16)))})


def tree_oversized_read(arg):
    size = 1 << 20
    return Dir({b"readme.txt": small(README),
                b"oversized.bin": File(size=size, reader=lambda off, n: pattern(off, min(n, 1 << 18) + 4096)
                                       if off < size else None)})


def tree_plain(arg):
    size = 1 << 20
    return Dir({b"readme.txt": small(README), b"sub": Dir({b"nested.txt": small()}),
                b"data.bin": File(size=size, reader=lambda off, n: pattern(off, min(n, size - off, 1 << 18))
                                  if off < size else None)})


# ---------------------------------------------------------------- scenarios

class Scenario:
    """AUTH: the log-on (Auth's mode); TREE: the hostile tree's maker, or None
    for the correct server over --root; FAULTS(arg): RawSftp's faults."""

    def __init__(self, name, auth, tree=None, faults=lambda arg: ()):
        self.name, self.auth, self.tree, self.faults = name, auth, tree, faults


SCENARIOS = {s.name: s for s in [
    Scenario("normal", "password"),
    Scenario("many-entries", "password", tree_many_entries),
    Scenario("bad-names", "password", tree_bad_names),
    Scenario("lying-attrs", "password", tree_lying_attrs),
    Scenario("endless-read", "password", tree_endless_read),
    Scenario("oversized-read", "password", tree_oversized_read),
    Scenario("wrong-id", "password", tree_plain, lambda arg: ("wrong-id",)),
    Scenario("stall", "password", tree_plain, lambda arg: ("stall-" + (arg or "read"),)),
    Scenario("kbd-interactive", "kbd-interactive"),
    Scenario("partial", "partial"),
]}


# ---------------------------------------------------------------- server

def new_host_key():
    private = ed25519.Ed25519PrivateKey.generate()
    text = private.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.OpenSSH,
                                 serialization.NoEncryption()).decode()
    return paramiko.Ed25519Key(file_obj=io.StringIO(text))


def fingerprint(key):
    digest = hashlib.sha256(key.asbytes()).digest()
    return "SHA256:" + base64.b64encode(digest).decode().rstrip("=")


def write_whole(path, text):
    """PATH (if any) holds TEXT, or is left as it was: a rename makes it whole."""
    if path:
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


def serve_connection(conn, host_key, scenario, args, deadline, log):
    transport = paramiko.Transport(conn)
    try:
        transport.add_server_key(host_key)
        if scenario.tree is None:
            transport.set_subsystem_handler("sftp", paramiko.SFTPServer, FolderSftp, args.root, log)
        else:
            transport.set_subsystem_handler("sftp", RawSftp, scenario.tree(args.arg), scenario.faults(args.arg),
                                            deadline, log)
        transport.start_server(server=Auth(scenario.auth, log))
        transport.join(max(0.0, deadline - time.monotonic()))
    except (paramiko.SSHException, EOFError, OSError) as e:
        log(f"connection ended: {e}")
    finally:
        transport.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("arg", nargs="?", help="the scenario's argument (many-entries N, stall read|open)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--known-hosts")
    parser.add_argument("--root", help="the folder the normal server serves")
    parser.add_argument("--log")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    if args.scenario == "many-entries" and args.arg and not args.arg.isdigit():
        parser.error("many-entries takes a number of entries")
    if args.scenario == "stall" and args.arg not in (None, "read", "open"):
        parser.error("stall takes read or open")

    scenario = SCENARIOS[args.scenario]
    made_root = None
    if scenario.tree is None and not args.root:
        made_root = args.root = tempfile.mkdtemp(prefix="tarn-sftp-")
        with open(os.path.join(made_root, "readme.txt"), "wb") as f:
            f.write(README)
    log = Log(args.log)
    # paramiko reports a client that broke off (a port probe, a test that
    # closed early) with a traceback; those go to --log, not to stderr.
    paramiko_log = logging.getLogger("paramiko")
    paramiko_log.propagate = False
    paramiko_log.addHandler(log.handler())
    host_key = new_host_key()
    deadline = time.monotonic() + args.lifetime

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    port = listener.getsockname()[1]
    announcement = f"{port}\n{fingerprint(host_key)}\n"
    write_whole(args.port_file, announcement)
    write_whole(args.known_hosts, f"[127.0.0.1]:{port} {host_key.get_name()} {host_key.get_base64()}\n")
    sys.stdout.write(announcement)
    sys.stdout.flush()

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    parent = os.getppid()
    # The wait for a connection wakes once a second to see whether the
    # lifetime is over or the starting process has gone.
    listener.settimeout(1.0)
    try:
        while not stop.is_set() and time.monotonic() < deadline and os.getppid() == parent:
            try:
                conn, _ = listener.accept()
            except (socket.timeout, InterruptedError):
                continue
            threading.Thread(target=serve_connection, args=(conn, host_key, scenario, args, deadline, log),
                             daemon=True).start()
    finally:
        listener.close()
        if made_root:
            shutil.rmtree(made_root, ignore_errors=True)
        sys.stdout.flush()
        # Connections still open (a stalled one) end with the process.
        os._exit(0)


if __name__ == "__main__":
    main()
