#!/usr/bin/python3
"""Checks the real OpenSSH server of tests/support/sshd.sh, as the SFTP tests
will use it: each account logs on in its own way and no other, the keys and
known_hosts files in sshd.env say what they should, and each home holds the
fixture tree with its links.

Usage: sshd_check.py  (under `tests/support/sshd.sh run -- ...`, which sets
TARN_SSHD_*; exits 77, skipped, without them or without python3-paramiko)
"""

import base64
import hashlib
import os
import subprocess
import sys
import unittest

SKIP = 77
WAIT = 20  # seconds for anything that should come
E = os.environ
if "TARN_SSHD_PORT" not in E:
    print("TARN_SSHD_PORT is not set (run under tests/support/sshd.sh run): skipped")
    sys.exit(SKIP)
try:
    import paramiko
except ImportError:
    print("python3-paramiko is not installed: skipped")
    sys.exit(SKIP)

HOST, PORT = E["TARN_SSHD_HOST"], int(E["TARN_SSHD_PORT"])


def transport(**kw):
    t = paramiko.Transport((HOST, PORT), **kw)
    t.start_client(timeout=WAIT)
    return t


def fingerprint_of(key):
    """As ssh-keygen -l prints it."""
    return "SHA256:" + base64.b64encode(hashlib.sha256(key.asbytes()).digest()).decode().rstrip("=")


def fixture_sums():
    with open(E["TARN_SSHD_FIXTURE_SUMS"], encoding="utf-8") as f:
        return {path: digest for digest, path in (line.rstrip("\n").split("  ", 1) for line in f)}


def openssh_sftp(commands, known_hosts, user=None, key=None):
    """OpenSSH's sftp in batch mode, as the key account: (exit status, output)."""
    args = ["sftp", "-P", str(PORT), "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
            "-o", f"UserKnownHostsFile={known_hosts}", "-o", "GlobalKnownHostsFile=/dev/null",
            "-o", "IdentitiesOnly=yes", "-o", "IdentityAgent=none",
            "-i", key or E["TARN_SSHD_KEY"], "-b", "-", f"{user or E['TARN_SSHD_KEYUSER']}@{HOST}"]
    done = subprocess.run(args, input=commands, capture_output=True, text=True, timeout=60,
                          errors="replace")
    return done.returncode, done.stdout + done.stderr


class RealSshdTest(unittest.TestCase):

    def test_each_account_logs_on_in_its_own_way_only(self):
        key = paramiko.Ed25519Key.from_private_key_file(E["TARN_SSHD_KEY"])
        encrypted = paramiko.Ed25519Key.from_private_key_file(E["TARN_SSHD_KEY_ENCRYPTED"],
                                                              password=E["TARN_SSHD_KEY_PASSPHRASE"])
        stranger = paramiko.Ed25519Key.from_private_key_file(E["TARN_SSHD_KEY_UNAUTHORISED"])

        def kbd(answer):
            return lambda title, instructions, prompts: [answer for _ in prompts]

        user, keyuser, kbduser = E["TARN_SSHD_USER"], E["TARN_SSHD_KEYUSER"], E["TARN_SSHD_KBDUSER"]
        cases = [
            ("password", user, lambda t: t.auth_password(user, E["TARN_SSHD_PASS"], fallback=False), True),
            ("wrong password", user, lambda t: t.auth_password(user, "wrong", fallback=False), False),
            ("key for the password account", user, lambda t: t.auth_publickey(user, key), False),
            ("key", keyuser, lambda t: t.auth_publickey(keyuser, key), True),
            ("encrypted key", keyuser, lambda t: t.auth_publickey(keyuser, encrypted), True),
            ("unauthorised key", keyuser, lambda t: t.auth_publickey(keyuser, stranger), False),
            ("password for the key account", keyuser,
             lambda t: t.auth_password(keyuser, E["TARN_SSHD_PASS"], fallback=False), False),
            ("keyboard-interactive", kbduser,
             lambda t: t.auth_interactive(kbduser, kbd(E["TARN_SSHD_KBDUSER_PASS"])), True),
            ("wrong keyboard-interactive answer", kbduser, lambda t: t.auth_interactive(kbduser, kbd("wrong")), False),
            ("password for the keyboard-interactive account", kbduser,
             lambda t: t.auth_password(kbduser, E["TARN_SSHD_KBDUSER_PASS"], fallback=False), False),
            ("root", "root", lambda t: t.auth_password("root", E["TARN_SSHD_PASS"], fallback=False), False),
        ]
        for name, account, log_on, accepted in cases:
            with self.subTest(name):
                t = transport()
                try:
                    if accepted:
                        log_on(t)
                        self.assertTrue(t.is_authenticated())
                        home = paramiko.SFTPClient.from_transport(t).normalize(".")
                        self.assertEqual(home, os.path.join(os.path.dirname(E["TARN_SSHD_HOME"]), account))
                    else:
                        with self.assertRaises(paramiko.AuthenticationException):
                            log_on(t)
                finally:
                    t.close()

    def test_keyboard_interactive_asks_for_the_password_through_pam(self):
        asked = []

        def answer(title, instructions, prompts):
            asked.append(list(prompts))
            return [E["TARN_SSHD_KBDUSER_PASS"] for _ in prompts]

        t = transport()
        try:
            t.auth_interactive(E["TARN_SSHD_KBDUSER"], answer)
            # OpenSSH's PAM conversation ends with a round of no prompts.
            self.assertEqual(asked, [[("Password: ", False)], []])
        finally:
            t.close()

    def test_host_key_fingerprints_are_the_servers(self):
        for algorithm, variable in (("ssh-ed25519", "TARN_SSHD_HOSTKEY_SHA256"),
                                    ("rsa-sha2-512", "TARN_SSHD_HOSTKEY_RSA_SHA256")):
            with self.subTest(algorithm):
                others = [k for k in paramiko.Transport._preferred_keys if k != algorithm]
                t = transport(disabled_algorithms={"keys": others})
                try:
                    self.assertEqual(fingerprint_of(t.get_remote_server_key()), E[variable])
                finally:
                    t.close()

    def test_known_hosts_files(self):
        cases = [("TARN_SSHD_KNOWN_HOSTS", 0, None), ("TARN_SSHD_KNOWN_HOSTS_HASHED", 0, None),
                 ("TARN_SSHD_KNOWN_HOSTS_CHANGED", 255, "REMOTE HOST IDENTIFICATION HAS CHANGED")]
        for variable, status, message in cases:
            with self.subTest(variable):
                rc, out = openssh_sftp("pwd\n", E[variable])
                self.assertEqual(rc, status, out)
                if message:
                    self.assertIn(message, out)
                else:
                    self.assertIn(E["TARN_SSHD_KEYUSER_HOME"], out)
        with open(E["TARN_SSHD_KNOWN_HOSTS_HASHED"], encoding="ascii") as f:
            self.assertTrue(all(line.startswith("|1|") for line in f if line.strip()))

    def test_each_home_holds_the_fixture_tree_with_links(self):
        rc, out = openssh_sftp("ls -1 -a\nls -1 pub\nls -1 loop/self/loop/self/pub\n", E["TARN_SSHD_KNOWN_HOSTS"])
        self.assertEqual(rc, 0, out)
        for name in ("incoming", "linkdir", "linkfile.txt", "loop", "dangling", "pub",
                     "pub/readme.txt", "pub/sub-link", "loop/self/loop/self/pub/data-1m.bin"):
            with self.subTest(name):
                self.assertRegex(out, rf"(?m)^{name}$")
        t = transport()
        try:
            t.auth_password(E["TARN_SSHD_USER"], E["TARN_SSHD_PASS"])
            sftp = paramiko.SFTPClient.from_transport(t)
            self.assertEqual(sftp.readlink("linkdir"), "pub/sub")
            self.assertEqual(sftp.readlink("loop/self"), "..")
            with self.assertRaises(IOError):
                sftp.stat("dangling")
            sums = fixture_sums()
            for path in ("pub/readme.txt", "pub/sub/nested.bin", "linkdir/nested.bin"):
                with self.subTest(path):
                    with sftp.open(path) as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                    self.assertEqual(digest, sums[path.replace("linkdir/", "pub/sub/")])
            with sftp.open("incoming/check-upload.txt", "wb") as f:
                f.write(b"uploaded\n")
            self.assertEqual(sftp.stat("incoming/check-upload.txt").st_size, 9)
            sftp.remove("incoming/check-upload.txt")
        finally:
            t.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
