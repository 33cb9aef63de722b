#!/usr/bin/python3
"""The real tarn program on an X server of its own (Xvfb), dragged to and
from the desktop's file managers.

Out: remote files dragged out of the contents list with the mouse and dropped
on a folder window (tests/support/xds_target.py, acting as Thunar, Nemo or
PCManFM) are downloaded into that folder through XDS, byte for byte; the
target gets the answer "S" at once, the property goes afterwards, and no
"tarndrop" folder is left. A smaller file already there is resumed after the
question; a folder that does not exist is refused with "E" and never made.

In: local files and folders dragged from a file manager
(tests/support/xdnd_source.py, offering text/uri-list as Thunar does) and
dropped on the contents list upload into the folder shown; dropped on a node
of the folder tree, into that node's folder. The list is read only at the
drop, the action is Copy, and the marker folder dragged back uploads nothing.

Usage: drag_and_drop_test.py --tarn PATH
Needs Xvfb and python3-xlib; exits 77 (skipped) without them. Runs its own
pyftpdlib on a small site. The same drag onto real Thunar and PCManFM runs
when they are installed (apt-get install --no-install-recommends thunar
pcmanfm), and is skipped otherwise.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
PYFTPD = os.path.join(SUPPORT, "pyftpd_server.py")
TARGET = os.path.join(SUPPORT, "xds_target.py")
SOURCE = os.path.join(SUPPORT, "xdnd_source.py")
SELECTED = (48, 140, 198)  # the style's colour of selected rows with the focus

sys.path.insert(0, SUPPORT)
try:
    from xvfb_session import Screen, accepts, free_port, settings, wait_for
except ImportError:
    print("python3-xlib is not installed: skipped")
    sys.exit(SKIP)

TEXT = "".join(f"line {n} of a text file\n" for n in range(400)).encode()
BINARY = os.urandom(200000)
INNER = os.urandom(5000)


def make_site(root):
    os.makedirs(os.path.join(root, "pub", "sub"))
    for path, data in (("pub/alpha.txt", TEXT), ("pub/beta.bin", BINARY), ("pub/sub/inner.dat", INNER)):
        with open(os.path.join(root, path), "wb") as f:
            f.write(data)


def rows_of(folder):
    """The names of a folder as the list shows them in Details: folders
    first, then by name."""
    return sorted(os.listdir(folder), key=lambda n: (not os.path.isdir(os.path.join(folder, n)), n.lower()))


def same(path, data):
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read() == data


class Program:
    """One start of tarn in a fresh home, showing /pub/ in Details."""

    def __init__(self, options, screen, port, work, name, shown):
        self.screen = screen
        self.shown = shown  # the local folder the site's /pub/ is
        home = os.path.join(work, name)
        os.makedirs(home, mode=0o700)
        config = os.path.join(home, "config")
        settings(config, 100000)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, DISPLAY=f":{screen.number}",
                   QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=home, TARNEXT_DEBUG="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        self.log_path = os.path.join(work, name + ".log")
        self.process = subprocess.Popen([options.tarn, f"ftp://dragtest:secret@127.0.0.1:{port}/pub/"], env=env,
                                        stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT)
        try:
            self.window = wait_for("the main window", screen.main_window, 60)
            geometry = self.window.get_geometry()
            self.list_area = (geometry.x + geometry.width // 2, geometry.y + 60, geometry.width // 2 - 20,
                              geometry.height // 2)
            self.tree_area = (geometry.x + 2, geometry.y + 60, geometry.width // 5, geometry.height // 2)
            self.rows = wait_for("the rows of /pub/", self._rows, 60)
        except AssertionError as e:
            # The case never gets the program to close: it goes here.
            if os.environ.get("TARN_TEST_PICTURES"):
                screen.picture(os.path.join(os.environ["TARN_TEST_PICTURES"], name + ".png"))
            shown = [(title, width, height) for _, title, width, height in screen.windows()]
            self.close()
            raise AssertionError(f"{e}; windows on :{screen.number}: {shown}")

    def _rows(self):
        """Selects every row (Details view, Ctrl+A) and finds where each is."""
        x, y, width, height = self.list_area
        self.screen.keys(self.window, "alt+v", "d")
        self.screen.click(x + width // 2, y + height - 10)
        self.screen.keys(self.window, "ctrl+a")
        # The current row's focus frame may split the selection in two.
        bands = self.screen.bands(x, y, width, height, SELECTED, width // 2)
        rows = rows_of(self.shown)
        if not bands or bands[-1][1] - bands[0][0] < 8 * len(rows):
            return None
        top, bottom = bands[0][0], bands[-1][1]
        step = (bottom - top + 1) / len(rows)
        return {name: (x + 20, int(top + step * (i + 0.5))) for i, name in enumerate(rows)}

    def select(self, names):
        first = True
        for name in names:
            self.screen.click(*self.rows[name], holding=None if first else "ctrl")
            first = False

    def tree_nodes(self):
        """Where the nodes "/" and "pub" (selected) of the tree are."""
        x, y, width, height = self.tree_area
        bands = self.screen.bands(x, y, width, height, SELECTED, width // 3)
        if not bands:
            raise AssertionError("the tree shows no selected node")
        top, bottom = bands[0][0], bands[-1][1]
        step = bottom - top + 1
        return {"/": (x + 50, top - step // 2), "pub": (x + 50, (top + bottom) // 2)}

    def output(self):
        with open(self.log_path) as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def drop_on_target(screen, program, profile, folder, names):
    """Drags the rows `names` onto a target window; returns its report."""
    target = subprocess.Popen(["/usr/bin/python3", TARGET, "--display", f":{screen.number}", "--profile", profile,
                               "--folder", folder, "--geometry", "820,100,190,400"],
                              stdout=subprocess.PIPE, text=True)
    try:
        if target.stdout.readline().strip() != "ready":
            return {"error": "the target did not start"}
        program.select(names)
        screen.drag(program.rows[names[0]], (910, 300))
        line = target.stdout.readline()
        return json.loads(line) if line else {"error": "the target said nothing"}
    finally:
        if target.poll() is None:
            target.kill()
        target.wait()


def check_report(report, failures, answer="S"):
    if report.get("error"):
        failures.append("target: " + report["error"])
    if "text/uri-list" in report.get("types", []):
        failures.append("the drag offers text/uri-list, which file managers would take instead")
    if report.get("chosen") != "XdndDirectSave0":
        failures.append(f"the target chose {report.get('chosen')}")
    if report.get("answer") != answer:
        failures.append(f"the answer was {report.get('answer')!r}, not {answer!r}")
    if report.get("property_left"):
        failures.append("the XdndDirectSave0 property was left on the drag window")


def drop_from_file_manager(screen, program, paths, point, hold_seconds=0):
    """Drags local `paths` over the main window to `point` and drops them."""
    args = ["/usr/bin/python3", SOURCE, "--display", f":{screen.number}", "--window", str(program.window.id),
            "--point", f"{point[0] + 30},{point[1] + 4}", "--point", f"{point[0]},{point[1]}",
            "--hold-seconds", str(hold_seconds)] + paths
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout) if done.stdout else {"error": done.stderr[-500:]}


def check_drop(report, failures, accepted=True):
    if report.get("error"):
        failures.append("source: " + report["error"])
    for position in report.get("positions", []):
        if position.get("accepted") != accepted:
            failures.append(f"at {position['point']} the drop was {'refused' if accepted else 'accepted'}")
        if accepted and position.get("action") != "XdndActionCopy":
            failures.append(f"at {position['point']} the action was {position.get('action')}")
    if any(not r["after_drop"] for r in report.get("requests", [])):
        failures.append("the file list was read before the drop")
    if accepted and not report.get("finished"):
        failures.append("the drop did not finish")


def local_files(work, name):
    folder = os.path.join(work, name)
    os.makedirs(os.path.join(folder, "upf"))
    for path, data in (("up1.txt", TEXT), ("up2.bin", BINARY), ("upf/deep.dat", INNER)):
        with open(os.path.join(folder, path), "wb") as f:
            f.write(data)
    return [os.path.join(folder, n) for n in ("up1.txt", "up2.bin", "upf")]


def uploaded_into(remote):
    return lambda: (same(os.path.join(remote, "up1.txt"), TEXT) and same(os.path.join(remote, "up2.bin"), BINARY)
                    and same(os.path.join(remote, "upf", "deep.dat"), INNER))


class Context:
    """What every case shares: the options, the screen, the site and where
    the files go."""

    def __init__(self, options, screen, port, work, site, server_log):
        self.options, self.screen, self.port = options, screen, port
        self.work, self.site, self.server_log = work, site, server_log

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path

    def run(self, name, body):
        """Starts tarn for one case and runs body(program, failures); a
        picture of the screen goes to $TARN_TEST_PICTURES when it fails."""
        failures = []
        program = None
        try:
            program = Program(self.options, self.screen, self.port, self.work, name, os.path.join(self.site, "pub"))
            body(program, failures)
        except AssertionError as e:
            failures.append(str(e))
        finally:
            if failures and os.environ.get("TARN_TEST_PICTURES"):
                self.screen.picture(os.path.join(os.environ["TARN_TEST_PICTURES"], name + ".png"))
            if program:
                program.close()
        return failures


def case_files(ctx, profile):
    dest = ctx.folder(f"dest {profile} é")

    def body(program, failures):
        report = drop_on_target(ctx.screen, program, profile, dest, ["alpha.txt", "beta.bin"])
        check_report(report, failures)
        if report.get("name") != "alpha.txt":
            failures.append(f"the name offered was {report.get('name')!r}")
        wait_for("both files", lambda: same(os.path.join(dest, "beta.bin"), BINARY)
                 and same(os.path.join(dest, "alpha.txt"), TEXT), 30)
        if sorted(os.listdir(dest)) != ["alpha.txt", "beta.bin"]:
            failures.append(f"the folder holds {sorted(os.listdir(dest))}")
        if "CopyCallback() Creating output file:" not in program.output():
            failures.append("the copy hook did not write the marker file")
    return ctx.run(profile, body)


def case_folder(ctx):
    dest = ctx.folder("dest folder")

    def body(program, failures):
        report = drop_on_target(ctx.screen, program, "nemo", dest, ["sub", "beta.bin"])
        check_report(report, failures)
        wait_for("the folder and the file", lambda: same(os.path.join(dest, "sub", "inner.dat"), INNER)
                 and same(os.path.join(dest, "beta.bin"), BINARY), 30)
    return ctx.run("folder", body)


def case_resume(ctx):
    dest = ctx.folder("dest resume")
    with open(os.path.join(dest, "beta.bin"), "wb") as f:
        f.write(BINARY[:50000])

    def body(program, failures):
        report = drop_on_target(ctx.screen, program, "thunar", dest, ["beta.bin"])
        check_report(report, failures)
        box = wait_for("the resume question", ctx.screen.question, 30)
        ctx.screen.keys(box, "Return")
        wait_for("the resumed file", lambda: same(os.path.join(dest, "beta.bin"), BINARY), 30)
        with open(ctx.server_log) as f:
            if "bytes=150000" not in f.read():
                failures.append("the rest of the file was not fetched from where the local copy ended")
    return ctx.run("resume", body)


def case_missing_folder(ctx):
    missing = os.path.join(ctx.work, "no such folder")

    def body(program, failures):
        report = drop_on_target(ctx.screen, program, "libfm", missing, ["alpha.txt"])
        check_report(report, failures, answer="E")
        time.sleep(1)
        if os.path.exists(missing):
            failures.append("the drop made the folder the target named")
    return ctx.run("missing", body)


def case_drop_on_list(ctx):
    paths = local_files(ctx.work, "local-list")

    def body(program, failures):
        x, y, width, height = program.list_area
        check_drop(drop_from_file_manager(ctx.screen, program, paths, (x + width // 2, y + height - 20)), failures)
        wait_for("the uploads into /pub/", uploaded_into(os.path.join(ctx.site, "pub")), 30)
    return ctx.run("drop-list", body)


def case_drop_on_tree(ctx):
    paths = local_files(ctx.work, "local-tree")

    def body(program, failures):
        check_drop(drop_from_file_manager(ctx.screen, program, paths, program.tree_nodes()["/"]), failures)
        wait_for("the uploads into /", uploaded_into(ctx.site), 30)
    return ctx.run("drop-tree", body)


def case_marker_back(ctx):
    marker = os.path.join(ctx.folder("local-marker"), "tarndrop")
    os.makedirs(marker)
    with open(os.path.join(marker, "tarndrop.dir"), "w") as f:
        f.write("/tmp/tarndrop\r\n")

    def body(program, failures):
        x, y, width, height = program.list_area
        check_drop(drop_from_file_manager(ctx.screen, program, [marker], (x + width // 2, y + height - 20)), failures)
        time.sleep(2)
        if os.path.exists(os.path.join(ctx.site, "pub", "tarndrop")):
            failures.append("the marker folder was uploaded")
    return ctx.run("drop-marker", body)


def case_peer(ctx, peer):
    """The same drag onto a folder window of the real file manager; skipped
    (None) when it is not installed."""
    if not shutil.which(peer) or not shutil.which("dbus-run-session"):
        return None
    dest = ctx.folder(f"dest {peer}")
    home = ctx.folder(peer + "-home")
    env = dict(os.environ, DISPLAY=f":{ctx.screen.number}", HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    manager = subprocess.Popen(["dbus-run-session", "--", peer, dest], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)

    def body(program, failures):
        program.select(["alpha.txt", "beta.bin"])
        ctx.screen.drag(program.rows["alpha.txt"], (900, 420))
        wait_for("both files", lambda: same(os.path.join(dest, "beta.bin"), BINARY)
                 and same(os.path.join(dest, "alpha.txt"), TEXT), 30)
        time.sleep(1)
        if sorted(os.listdir(dest)) != ["alpha.txt", "beta.bin"]:
            failures.append(f"the folder holds {sorted(os.listdir(dest))}")
    try:
        window = wait_for(f"{peer}'s window", lambda: next(
            (w for w, title, _, _ in ctx.screen.windows() if title.startswith("dest " + peer)), None), 30)
        # Beside tarn's list, on the right of the screen, below tarn.
        window.configure(x=560, y=150, width=460, height=400)
        ctx.screen.display.sync()
        return ctx.run("peer-" + peer, body)
    except AssertionError as e:
        return [str(e)]
    finally:
        os.killpg(manager.pid, signal.SIGTERM)
        manager.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tarn", required=True)
    options = parser.parse_args()
    if not shutil.which("Xvfb"):
        print("needs Xvfb: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="tarn-drag-")
    site = os.path.join(work, "site")
    make_site(site)
    port = free_port()
    server_log = os.path.join(work, "server.log")
    server = subprocess.Popen(
        ["/usr/bin/python3", PYFTPD, "--port", str(port), "--passive-ports", "40900-40949", "--anon-root", site,
         "--user", "dragtest", "--password-env", "TARN_DRAG_PASS", "--home", site],
        env=dict(os.environ, TARN_DRAG_PASS="secret"), stdout=subprocess.DEVNULL, stderr=open(server_log, "w"))
    screen = None
    try:
        wait_for("the test server", lambda: server.poll() is None and accepts(port), 20)
        screen = Screen(work)
        ctx = Context(options, screen, port, work, site, server_log)
        cases = [
            ("thunar: two files", lambda: case_files(ctx, "thunar")),
            ("nemo: two files", lambda: case_files(ctx, "nemo")),
            ("libfm: two files, the address ends in NUL", lambda: case_files(ctx, "libfm")),
            ("a folder and a file", lambda: case_folder(ctx)),
            ("a smaller file there is resumed", lambda: case_resume(ctx)),
            ("a folder that does not exist is refused", lambda: case_missing_folder(ctx)),
            ("files and a folder dropped on the list", lambda: case_drop_on_list(ctx)),
            ("files and a folder dropped on a tree node", lambda: case_drop_on_tree(ctx)),
            ("the marker folder dropped back", lambda: case_marker_back(ctx)),
            ("real Thunar: two files", lambda: case_peer(ctx, "thunar")),
            ("real PCManFM: two files", lambda: case_peer(ctx, "pcmanfm")),
        ]
        failed = passed = 0
        for name, run in cases:
            failures = run()
            if failures is None:
                print("skip " + name + " (not installed)", flush=True)
                continue
            print(("FAIL " if failures else "ok   ") + name + "".join("\n     " + f for f in failures), flush=True)
            failed += bool(failures)
            passed += not failures
        print(f"{passed} passed, {failed} failed")
        if failed:
            for log in sorted(os.listdir(work)):
                if log.endswith(".log"):
                    with open(os.path.join(work, log)) as f:
                        print(f"--- {log}\n" + "".join(f.readlines()[-15:]))
        return 1 if failed else 0
    finally:
        if screen:
            screen.close()
        server.send_signal(signal.SIGTERM)
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
