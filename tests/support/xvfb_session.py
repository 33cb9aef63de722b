"""What the tests of the real tarn program on an X server of their own share:
an Xvfb display and what a test reads and does on it (windows, keys, the
pointer, pictures), the settings a fresh user starts with, and waiting.

Needs python3-xlib (Debian's /usr/bin/python3); a test that imports this
module without it should exit 77 (skipped).
"""

import hashlib
import os
import socket
import subprocess
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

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
    """An Xvfb display and what the test reads and does on it: one of its
    own (work: where its log goes), or the running display numbered
    `number`."""

    def __init__(self, work=None, number=None):
        self.xvfb = None
        if number is not None:
            self.number = number
        else:
            # Xvfb picks a free display itself and says which: two tests
            # starting at once never share one.
            read_end, write_end = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"), pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as said:
                number = said.readline().strip()
            if not number.isdigit():
                self.xvfb.kill()
                raise AssertionError("Xvfb did not start")
            self.number = int(number)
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
        if self.xvfb:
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

    def keycode(self, key):
        """The key code of "alt", "ctrl", "shift" or a key symbol's name."""
        name = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}.get(key, key)
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def keys(self, window, *combos):
        """Types key combinations ("alt+f", "x", "Return") into the window."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()
        time.sleep(0.2)
        for combo in combos:
            codes = [self.keycode(k) for k in combo.split("+")]
            for code in codes:
                xtest.fake_input(self.display, X.KeyPress, code)
            for code in reversed(codes):
                xtest.fake_input(self.display, X.KeyRelease, code)
            self.display.sync()
            time.sleep(0.3)


    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def button(self, number, down):
        xtest.fake_input(self.display, X.ButtonPress if down else X.ButtonRelease, number)
        self.display.sync()

    def click(self, x, y, number=1, holding=None):
        """A click, with a modifier key ("ctrl", "shift") held if given."""
        key = self.keycode(holding) if holding else None
        self.move(x, y)
        time.sleep(0.1)
        if key:
            xtest.fake_input(self.display, X.KeyPress, key)
        self.button(number, True)
        self.button(number, False)
        if key:
            xtest.fake_input(self.display, X.KeyRelease, key)
        self.display.sync()
        time.sleep(0.2)

    def drag(self, start, end, number=1, steps=20):
        """Presses at start, moves to end in steps as a hand would, and
        lets go there."""
        self.move(*start)
        time.sleep(0.2)
        self.button(number, True)
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        time.sleep(0.3)
        self.button(number, False)

    def pixels(self, x, y, width, height):
        """The screen's pixels in a rectangle, as rows of (r, g, b)."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xffffffff)
        data = image.data
        return [[(data[(row * width + col) * 4 + 2], data[(row * width + col) * 4 + 1], data[(row * width + col) * 4])
                 for col in range(width)] for row in range(height)]


    def picture(self, path):
        """The whole screen into a PNG file (ImageMagick's import), for a
        person to look at when a test fails."""
        subprocess.run(["import", "-display", f":{self.number}", "-window", "root", path], check=False)

    def bands(self, x, y, width, height, colour, least):
        """The rows of pixels in a rectangle that hold at least `least`
        pixels of `colour`, joined into bands: [(top, bottom)] in screen
        coordinates (selected rows of a list, a highlighted node). A pixel
        within 12 of the colour in each channel counts: the style shades the
        current row."""
        def near(pixel):
            return all(abs(a - b) <= 12 for a, b in zip(pixel, colour))

        found = []
        for row, pixels in enumerate(self.pixels(x, y, width, height)):
            if sum(1 for p in pixels if near(p)) < least:
                continue
            if found and found[-1][1] == y + row - 1:
                found[-1] = (found[-1][0], y + row)
            else:
                found.append((y + row, y + row))
        return found


def settings(config, background_kb):
    """A fresh user's settings: an e-mail address (so no first-start
    question) and the size from which transfers go to the background."""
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


