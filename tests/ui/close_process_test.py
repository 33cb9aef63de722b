#!/usr/bin/python3
"""The real tarn program on an X server of its own (Xvfb): a download runs,
the user closes the window (the window manager's close, or File > Exit from
the keyboard), and the process must end once its transfer has ended, with
the file whole, or at once when the user answers Yes to the question about
the running transfer.

Usage: close_process_test.py --tarn PATH
Needs Xvfb, python3-xlib and the fixture of tests/support/ftp-servers.sh
(TARN_FTP_FIXTURE); exits 77 (skipped) without them. A pyftpdlib of its own
sends the 1 MiB fixture file at 256 KiB a second, so the transfer is still
running when the window is closed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PYFTPD = os.path.join(HERE, "..", "support", "pyftpd_server.py")
QUESTION = "A file transfer is currently active."

sys.path.insert(0, os.path.join(HERE, "..", "support"))
try:
    from xvfb_session import Screen, accepts, free_port, settings, sha256, wait_for
except ImportError:
    print("python3-xlib is not installed: skipped")
    sys.exit(SKIP)


def run_case(name, args, screen, port, work, fixture_sum):
    """One start of tarn; returns a list of failures (empty when it passed)."""
    home = os.path.join(work, name)
    os.makedirs(home, mode=0o700)
    config = os.path.join(home, "config")
    background = args["background"]
    settings(config, 50 if background else 100000)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, DISPLAY=f":{screen.number}",
               QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=home)
    env.pop("XDG_DOWNLOAD_DIR", None)
    # Leaks are the ASan run's other tests' business; this one is about the
    # process ending.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    local = os.path.join(home, "data-1m.bin")
    log = open(os.path.join(work, name + ".log"), "w")
    tarn = subprocess.Popen([args["tarn"], f"ftp://127.0.0.1:{port}/pub/data-1m.bin"], env=env,
                            stdout=log, stderr=subprocess.STDOUT)
    failures = []
    try:
        window = wait_for("the main window", screen.main_window, 60)
        wait_for("the download to start", lambda: os.path.exists(local) and os.path.getsize(local) > 0, 60)
        if os.path.getsize(local) >= 1 << 20:
            failures.append("the transfer ended before the window was closed")
        if args["how"] == "close":
            screen.close_window(window)
        else:
            screen.keys(window, "alt+f", "x")
        if not background:
            box = wait_for("the question about the running transfer", screen.question, 30)
            if args["answer"] == "yes":
                screen.keys(box, "Return")
        try:
            code = tarn.wait(timeout=90)
        except subprocess.TimeoutExpired:
            failures.append("tarn was still running 90 s after its window was closed")
            return failures
        if code != 0:
            failures.append(f"tarn exited with {code}")
        whole = os.path.exists(local) and sha256(local) == fixture_sum
        if args["answer"] == "yes" and whole:
            failures.append("Yes to the question did not cancel the transfer")
        if args["answer"] != "yes" and not whole:
            failures.append("the file is not whole after the transfer ended")
    except AssertionError as e:
        failures.append(str(e))
    finally:
        if tarn.poll() is None:
            tarn.kill()
            tarn.wait()
        log.close()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tarn", required=True)
    options = parser.parse_args()
    fixture = os.environ.get("TARN_FTP_FIXTURE", "")
    if not fixture or not shutil.which("Xvfb"):
        print("needs Xvfb and the fixture of tests/support/ftp-servers.sh: skipped")
        return SKIP
    fixture_sum = sha256(os.path.join(fixture, "pub", "data-1m.bin"))

    work = tempfile.mkdtemp(prefix="tarn-close-")
    port = free_port()
    server = subprocess.Popen(
        ["/usr/bin/python3", PYFTPD, "--port", str(port), "--passive-ports", "40450-40499",
         "--anon-root", fixture, "--user", "closetest", "--password-env", "TARN_CLOSE_PASS",
         "--home", work, "--send-limit", str(256 * 1024)],
        env=dict(os.environ, TARN_CLOSE_PASS="unused"), stdout=subprocess.DEVNULL,
        stderr=open(os.path.join(work, "server.log"), "w"))
    screen = None
    try:
        wait_for("the test server", lambda: server.poll() is None and accepts(port), 20)
        screen = Screen(work)
        cases = [
            # A worker downloads; closing hides the window until it is done.
            ("background-close", {"background": True, "how": "close", "answer": "none"}),
            ("background-exit", {"background": True, "how": "exit", "answer": "none"}),
            # The browse session downloads; the question goes with the transfer.
            ("foreground-close-unanswered", {"background": False, "how": "close", "answer": "none"}),
            ("foreground-exit-yes", {"background": False, "how": "exit", "answer": "yes"}),
        ]
        failed = 0
        for name, args in cases:
            args["tarn"] = options.tarn
            failures = run_case(name, args, screen, port, work, fixture_sum)
            print(("FAIL " if failures else "ok   ") + name + "".join("\n     " + f for f in failures))
            if failures:
                failed += 1
                with open(os.path.join(work, name + ".log")) as f:
                    print("     tarn's output:\n" + "".join("       " + line for line in f.readlines()[-20:]))
        print(f"{len(cases) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        if screen:
            screen.close()
        server.send_signal(signal.SIGTERM)
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
