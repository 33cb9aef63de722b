#!/usr/bin/python3
"""Two running copies of the real tarn program, for one user (one temporary
folder), each opening a folder of a server whose listings take two seconds,
started so that the listings overlap: both must list their folder. A copy
that could not make its listing file never sends the listing command, so the
server's record of completed listings tells.

Usage: two_copies_test.py --tarn PATH
Needs the fixture of tests/support/ftp-servers.sh (TARN_FTP_FIXTURE); exits
77 (skipped) without it. Runs tarn on Qt's offscreen platform.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PYFTPD = os.path.join(HERE, "..", "support", "pyftpd_server.py")
LIST_DELAY = 2

sys.path.insert(0, os.path.join(HERE, "..", "support"))
try:
    from xvfb_session import accepts, free_port, settings, wait_for
except ImportError:
    print("python3-xlib is not installed: skipped")
    sys.exit(SKIP)


def completed_listings(server_log):
    """The client ports whose listing of /pub ended with 226."""
    with open(server_log, errors="replace") as f:
        text = f.read()
    return set(re.findall(r"127\.0\.0\.1:(\d+)-\[anonymous\] listing sent: (?:MLSD|LIST)", text))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tarn", required=True)
    options = parser.parse_args()
    fixture = os.environ.get("TARN_FTP_FIXTURE", "")
    if not fixture:
        print("needs the fixture of tests/support/ftp-servers.sh: skipped")
        return SKIP

    work = tempfile.mkdtemp(prefix="tarn-two-copies-")
    os.chmod(work, 0o700)
    port = free_port()
    server_log = os.path.join(work, "server.log")
    server = subprocess.Popen(
        ["/usr/bin/python3", PYFTPD, "--port", str(port), "--passive-ports", "40410-40440",
         "--anon-root", fixture, "--user", "twocopies", "--password-env", "TARN_TWO_PASS",
         "--home", work, "--list-delay", str(LIST_DELAY)],
        env=dict(os.environ, TARN_TWO_PASS="unused"), stdout=subprocess.DEVNULL,
        stderr=open(server_log, "w"))
    copies = []
    try:
        wait_for("the test server", lambda: server.poll() is None and accepts(port), 20)
        # One user: one configuration, one runtime folder, so one temporary
        # folder for both copies.
        config = os.path.join(work, "config")
        settings(config, 100000)
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=work,
                   QT_QPA_PLATFORM="offscreen")
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        for n in range(2):
            log = open(os.path.join(work, f"tarn-{n}.log"), "w")
            copies.append(subprocess.Popen([options.tarn, f"ftp://127.0.0.1:{port}/pub/"], env=env,
                                           stdout=log, stderr=subprocess.STDOUT))
            time.sleep(0.3)
        failures = []
        try:
            wait_for("both copies' listings", lambda: len(completed_listings(server_log)) >= 2, 60)
        except AssertionError as e:
            failures.append(f"{e}: completed listings from {sorted(completed_listings(server_log))}")
        for n, copy in enumerate(copies):
            if copy.poll() is not None:
                failures.append(f"copy {n} ended early with {copy.returncode}")
        temp = os.path.join(work, "tarn")

        def listing_files():
            return [n for n in os.listdir(temp) if n.startswith("dirlist")] if os.path.isdir(temp) else []
        try:
            wait_for("the listing files to go", lambda: not listing_files(), 10)
        except AssertionError:
            failures.append(f"listing files left behind: {listing_files()}")
        print(("FAIL " if failures else "ok   ") + "two copies list at once" +
              "".join("\n     " + f for f in failures))
        if failures:
            with open(server_log, errors="replace") as f:
                print("     the server's record:\n" + "".join("       " + l for l in f.readlines()[-30:]))
        print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
        return 1 if failures else 0
    finally:
        for copy in copies:
            if copy.poll() is None:
                copy.terminate()
                try:
                    copy.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    copy.kill()
                    copy.wait()
        server.send_signal(signal.SIGTERM)
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
