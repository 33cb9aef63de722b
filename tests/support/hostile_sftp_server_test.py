#!/usr/bin/python3
"""Checks tests/support/hostile_sftp_server.py: each scenario is started, a
client (paramiko's, or SFTP spoken byte by byte where paramiko's client would
hide the fault) talks to it, and the server must misbehave exactly as its
scenario says, and serve correctly in the normal one.

Usage: hostile_sftp_server_test.py  (Debian's python3-paramiko; exits 77,
skipped, without it)
"""

import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "hostile_sftp_server.py")
sys.path.insert(0, HERE)
try:
    import paramiko
except ImportError:
    print("python3-paramiko is not installed: skipped")
    sys.exit(SKIP)
import sftp_wire as w  # noqa: E402

WAIT = 20  # seconds for anything that should come


def fingerprint_of(key):
    """As ssh-keygen -l prints it."""
    return "SHA256:" + base64.b64encode(hashlib.sha256(key.asbytes()).digest()).decode().rstrip("=")


class Server:
    """The script with SCENARIO and ARGS, stopped when the block ends."""

    def __init__(self, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="hostile-sftp-", suffix=".log", delete=False).name
        self.process = subprocess.Popen(["/usr/bin/python3", SERVER, *args, "--lifetime", "120",
                                         "--log", self.log], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.fingerprint = self.process.stdout.readline().strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(WAIT)
        self.process.stdout.close()
        os.unlink(self.log)

    def transport(self):
        t = paramiko.Transport(("127.0.0.1", self.port))
        t.start_client(timeout=WAIT)
        return t

    def logged_in(self):
        t = self.transport()
        t.auth_password("tarn", "tarnpass")
        return t

    def log_lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()


class Raw:
    """An SFTP session spoken byte by byte over a paramiko channel."""

    def __init__(self, transport):
        self.chan = transport.open_session(timeout=WAIT)
        self.chan.invoke_subsystem("sftp")
        w.send_packet(self.chan, w.INIT, w.u32(3))
        kind, body = w.read_packet(self.chan, time.monotonic() + WAIT)
        assert kind == w.VERSION and w.Reader(body).u32() == 3
        self.next_id = 0

    def send(self, kind, payload):
        self.next_id += 1
        w.send_packet(self.chan, kind, w.u32(self.next_id) + payload)
        return self.next_id

    def receive(self, wait=WAIT):
        """(type, id, Reader of the rest)."""
        kind, body = w.read_packet(self.chan, time.monotonic() + wait)
        r = w.Reader(body)
        return kind, r.u32(), r

    def call(self, kind, payload):
        rid = self.send(kind, payload)
        got = self.receive()
        assert got[1] == rid, f"reply to {got[1]}, asked {rid}"
        return got[0], got[2]

    def open(self, path, dir=False):
        kind, r = self.call(w.OPENDIR, w.string(path)) if dir else \
            self.call(w.OPEN, w.string(path) + w.u32(w.FXF_READ) + w.attrs())
        assert kind == w.HANDLE, f"open {path!r}: {w.TYPE_NAMES[kind]}"
        return r.string()

    def read(self, handle, offset, length):
        """The DATA bytes, or None at EOF."""
        kind, r = self.call(w.READ, w.string(handle) + w.u64(offset) + w.u32(length))
        if kind == w.STATUS and r.u32() == w.EOF:
            return None
        assert kind == w.DATA, w.TYPE_NAMES[kind]
        return r.string()

    def listing(self, path):
        """[(name, attrs)] and the number of NAME replies it came in."""
        handle, names, replies = self.open(path, dir=True), [], 0
        while True:
            kind, r = self.call(w.READDIR, w.string(handle))
            if kind == w.STATUS:
                self.assert_status(r, w.EOF)
                return names, replies
            replies += 1
            for _ in range(r.u32()):
                name, _, attrs = r.string(), r.string(), r.attrs()
                names.append((name, attrs))

    def stat(self, path, kind=w.STAT):
        reply, r = self.call(kind, w.string(path))
        return r.attrs() if reply == w.ATTRS else ("status", r.u32())

    @staticmethod
    def assert_status(r, code):
        got = r.u32()
        assert got == code, f"status {got}, wanted {code}"


class HostileSftpServerTest(unittest.TestCase):

    def test_normal_serves_a_folder_and_announces_its_host_key(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as files:
            with open(os.path.join(root, "readme.txt"), "wb") as f:
                f.write(b"hello\n")
            os.mkdir(os.path.join(root, "sub"))
            os.symlink("sub", os.path.join(root, "linkdir"))
            port_file, known_hosts = os.path.join(files, "port"), os.path.join(files, "known_hosts")
            with Server("normal", "--root", root, "--known-hosts", known_hosts, "--port-file", port_file) as server:
                t = server.logged_in()
                key = t.get_remote_server_key()
                self.assertEqual(server.fingerprint, fingerprint_of(key))
                with open(port_file, encoding="ascii") as f:
                    self.assertEqual(f.read(), f"{server.port}\n{server.fingerprint}\n")
                with open(known_hosts, encoding="ascii") as f:
                    self.assertEqual(f.read(), f"[127.0.0.1]:{server.port} ssh-ed25519 {key.get_base64()}\n")
                sftp = paramiko.SFTPClient.from_transport(t)
                self.assertEqual(sorted(sftp.listdir("/")), ["linkdir", "readme.txt", "sub"])
                self.assertEqual(sftp.normalize("."), "/")
                self.assertEqual(sftp.readlink("/linkdir"), "sub")
                self.assertEqual(sftp.stat("/readme.txt").st_size, 6)
                with sftp.open("/sub/up.txt", "wb") as f:
                    f.write(b"uploaded")
                sftp.rename("/sub/up.txt", "/sub/moved.txt")
                with open(os.path.join(root, "sub", "moved.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"uploaded")
                sftp.mkdir("/new")
                sftp.rmdir("/new")
                sftp.remove("/sub/moved.txt")
                self.assertEqual(sftp.open("/readme.txt").read(), b"hello\n")
                with self.assertRaises(IOError):
                    sftp.stat("/../../etc/passwd")
                t.close()
                self.assertIn("STAT '/../../etc/passwd'", server.log_lines())

    def test_password_is_the_only_log_on_of_the_plain_scenarios(self):
        with Server("normal") as server:
            t = server.transport()
            with self.assertRaises(paramiko.AuthenticationException):
                t.auth_password("tarn", "wrong")
            t.close()

    def test_many_entries_come_lazily_in_many_replies(self):
        with Server("many-entries", "5000") as server:
            raw = Raw(server.logged_in())
            names, replies = raw.listing(b"/many")
            self.assertEqual(len(names), 5000)
            self.assertEqual(names[7], (b"entry-0000007.txt", names[7][1]))
            self.assertEqual(names[7][1]["size"], 7)
            self.assertGreaterEqual(replies, 50)
            self.assertEqual(raw.stat(b"/many/entry-0004999.txt")["size"], 4999)
            self.assertEqual(raw.stat(b"/many/entry-0005000.txt"), ("status", w.NO_SUCH_FILE))

    def test_bad_names_are_listed_byte_for_byte(self):
        with Server("bad-names") as server:
            raw = Raw(server.logged_in())
            names = {name for name, _ in raw.listing(b"/")[0]}
            for bad in [b"a/b", b"..", b".", b"a/../../etc", b"nul\0byte", b"\xff\xfe-not-utf8",
                        b"cr\r\nlf", b"", b"n" * 100_000, b"ok.txt"]:
                with self.subTest(name=bad[:20]):
                    self.assertIn(bad, names)
            handle = raw.open(b"/nul\0byte")
            self.assertEqual(raw.read(handle, 0, 100), b"0123456789")

    def test_lying_attrs(self):
        with Server("lying-attrs") as server:
            raw = Raw(server.logged_in())
            listed = dict(raw.listing(b"/")[0])
            self.assertEqual(listed[b"huge.bin"]["size"], 2**64 - 1)
            self.assertEqual((listed[b"old.txt"]["atime"], listed[b"old.txt"]["mtime"]), (0x80000000, 0xFFFFFFFF))
            self.assertEqual(listed[b"noattrs.txt"], {})
            self.assertEqual(listed[b"short.bin"]["size"], 1 << 20)
            handle, offset = raw.open(b"/short.bin"), 0
            while (data := raw.read(handle, offset, 32768)) is not None:
                offset += len(data)
            self.assertEqual(offset, 1000)
            cases = [(b"/self-link", w.LSTAT, "link"), (b"/self-link", w.STAT, ("status", w.FAILURE)),
                     (b"/a/b", w.LSTAT, "link"), (b"/a/b", w.STAT, "dir"), (b"/a/b/a/b/a/b", w.STAT, "dir")]
            for path, kind, wanted in cases:
                with self.subTest(path=path, kind=kind):
                    got = raw.stat(path, kind)
                    if isinstance(wanted, str):
                        self.assertEqual(got["perm"] & 0o170000, {"link": 0o120000, "dir": 0o040000}[wanted])
                    else:
                        self.assertEqual(got, wanted)
            kind, r = raw.call(w.READLINK, w.string(b"/a/b"))
            self.assertEqual((kind, r.u32(), r.string()), (w.NAME, 1, b".."))

    def test_endless_read_never_ends(self):
        with Server("endless-read") as server:
            raw = Raw(server.logged_in())
            self.assertEqual(raw.stat(b"/endless.bin")["size"], 1 << 20)
            handle = raw.open(b"/endless.bin")
            for offset in (0, 1 << 20, 1 << 40):
                with self.subTest(offset=offset):
                    self.assertEqual(len(raw.read(handle, offset, 32768)), 32768)

    def test_oversized_read_gives_more_than_asked(self):
        with Server("oversized-read") as server:
            raw = Raw(server.logged_in())
            handle = raw.open(b"/oversized.bin")
            self.assertEqual(len(raw.read(handle, 0, 32768)), 32768 + 4096)
            self.assertIsNone(raw.read(handle, 1 << 20, 32768))

    def test_wrong_id_answers_statuses_to_another_request(self):
        with Server("wrong-id") as server:
            raw = Raw(server.logged_in())
            handle = raw.open(b"/readme.txt")
            rid = raw.send(w.CLOSE, w.string(handle))
            kind, got, r = raw.receive()
            self.assertEqual((kind, got, r.u32()), (w.STATUS, rid + 1, w.OK))
            rid = raw.send(w.MKDIR, w.string(b"/new") + w.attrs())
            self.assertEqual(raw.receive()[:2], (w.STATUS, rid + 1))

    def test_stall_stops_answering_and_keeps_the_connection(self):
        for after, answered in (("read", 1), ("open", 0)):
            with self.subTest(after=after), Server("stall", after) as server:
                raw = Raw(server.logged_in())
                handle = raw.open(b"/data.bin")
                for _ in range(answered):
                    self.assertEqual(raw.read(handle, 0, 1000), bytes(range(256)) * 3 + bytes(range(232)))
                raw.send(w.READ, w.string(handle) + w.u64(1000) + w.u32(1000))
                with self.assertRaises(w.Timeout):
                    raw.receive(wait=2)
                self.assertFalse(raw.chan.closed)
                self.assertTrue(any(line.endswith("(not answered)") for line in server.log_lines()))

    def test_keyboard_interactive_asks_two_prompts(self):
        with Server("kbd-interactive") as server:
            asked = []

            def answer(answers):
                def handler(title, instructions, prompts):
                    asked.append((instructions, prompts))
                    return answers
                return handler

            t = server.transport()
            with self.assertRaises(paramiko.BadAuthenticationType):
                t.auth_password("tarn", "tarnpass", fallback=False)
            with self.assertRaises(paramiko.AuthenticationException):
                t.auth_interactive("tarn", answer(["tarn", "999999"]))
            t.close()
            t = server.transport()
            t.auth_interactive("tarn", answer(["tarn", "123456"]))
            self.assertTrue(t.is_authenticated())
            self.assertEqual(asked[-1], ("Answer both prompts.", [("Name: ", True), ("Code: ", False)]))
            self.assertEqual(paramiko.SFTPClient.from_transport(t).listdir("/"), ["readme.txt"])

    def test_partial_success_then_one_time_code(self):
        with Server("partial") as server:
            key = paramiko.ECDSAKey.generate()
            t = server.transport()
            with self.assertRaises(paramiko.AuthenticationException):
                t.auth_interactive("tarn", lambda *a: ["123456"])
            t.close()
            t = server.transport()
            self.assertEqual(t.auth_publickey("tarn", key), ["keyboard-interactive"])
            self.assertFalse(t.is_authenticated())
            prompts = []
            t.auth_interactive("tarn", lambda title, instr, p: prompts.append(p) or ["123456"])
            self.assertTrue(t.is_authenticated())
            self.assertEqual(prompts, [[("One-time code: ", False)]])

if __name__ == "__main__":
    unittest.main(verbosity=2)
