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
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PYFTPD = os.path.join(HERE, "..", "support", "pyftpd_server.py")
QUESTION = "A file transfer is currently active."

try:
    from Xlib import X, XK, display, protocol
    from Xlib.ext import xtest
except ImportError:
    print("python3-xlib is not installed: skipped")
    sys.exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


def wait_for(what, check, seconds):
    """Polls check() until it is true; a hang guard, not a timing check."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


class Screen:
    """An Xvfb display and what the test reads and does on it."""

    def __init__(self, work):
        self.number = next(n for n in range(91, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.xvfb = subprocess.Popen(
            ["Xvfb", f":{self.number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        self.display = wait_for("Xvfb", self._open, 20)
        self.root = self.display.screen().root
        self.net_wm_name = self.display.intern_atom("_NET_WM_NAME")
        self.utf8 = self.display.intern_atom("UTF8_STRING")

    def _open(self):
        try:
            return display.Display(f":{self.number}")
        except Exception:
            return None

    def close(self):
        self.display.close()
        self.xvfb.terminate()
        self.xvfb.wait()

    def windows(self):
        """The mapped top-level windows: (window, title, width, height)."""
        found = []
        for w in self.root.query_tree().children:
            try:
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                prop = w.get_full_property(self.net_wm_name, self.utf8)
                title = prop.value.decode("utf-8", "replace") if prop else (w.get_wm_name() or "")
                geometry = w.get_geometry()
                found.append((w, title, geometry.width, geometry.height))
            except Exception:
                continue
        return found

    def main_window(self):
        for w, title, width, height in self.windows():
            if title.endswith("Tarnwick") and width >= 500 and height >= 300:
                return w
        return None

    def question(self):
        """The message box asking about the running transfer (a small window
        titled after the program)."""
        main = self.main_window()
        for w, title, width, height in self.windows():
            if title == "Tarnwick" and height < 300 and w != main:
                return w
        return None

    def close_window(self, window):
        """What a window manager's close button sends."""
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.sync()

    def keys(self, window, *combos):
        """Types key combinations ("alt+f", "x", "Return") into the window."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()
        time.sleep(0.2)
        for combo in combos:
            codes = [self.display.keysym_to_keycode(XK.string_to_keysym(
                {"alt": "Alt_L"}.get(k, k))) for k in combo.split("+")]
            for code in codes:
                xtest.fake_input(self.display, X.KeyPress, code)
            for code in reversed(codes):
                xtest.fake_input(self.display, X.KeyRelease, code)
            self.display.sync()
            time.sleep(0.3)


def settings(config, background_kb):
    folder = os.path.join(config, "tarnwick")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "HKEY_CURRENT_USER.reg")
    with open(path, "w") as f:
        f.write("tarnwick-registry 1\n"
                'key "Software"\n'
                'key "Software" "Tarnwick"\n'
                'key "Software" "Tarnwick" "Tarnwick"\n'
                'key "Software" "Tarnwick" "Tarnwick" "Settings"\n'
                '  sz "Email" "test@example.org"\n'
                f'  dword "BGTransThreshold" {background_kb}\n'
                "end\n")
    os.chmod(path, 0o600)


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
