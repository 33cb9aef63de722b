#!/usr/bin/python3
"""Pictures of drag and drop for scripts/screenshot.sh, on the running
display (DISPLAY) where tarn shows the demo site's /pub/ in Details:
  out  OUT.png  a drag of the list's rows in progress over a folder window
                (tests/support/xds_target.py), taken before the drop;
  tree OUT.png  local files dragged over the tree's "/" node: its drop
                highlight, taken before the drag leaves.
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "tests", "support")
sys.path.insert(0, SUPPORT)
from xvfb_session import Screen, wait_for  # noqa: E402

SELECTED = (48, 140, 198)


def drag_out(screen, window, out):
    geometry = window.get_geometry()
    x, y, width, height = geometry.x + 400, geometry.y + 60, 380, 300
    screen.click(x + width // 2, y + height - 10)
    screen.keys(window, "ctrl+a")
    bands = screen.bands(x, y, width, height, SELECTED, width // 2)
    if not bands:
        raise SystemExit("no rows selected in the list")
    start = (geometry.x + 260, bands[0][0] + 8)
    folder = tempfile.mkdtemp(prefix="tarn-drop-")
    target = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "xds_target.py"), "--display",
                               os.environ["DISPLAY"], "--profile", "nemo", "--folder", folder, "--geometry",
                               "820,120,190,300"], stdout=subprocess.PIPE, text=True)
    target.stdout.readline()
    screen.move(*start)
    time.sleep(0.2)
    screen.button(1, True)
    end = (900, 260)
    for i in range(1, 21):
        screen.move(start[0] + (end[0] - start[0]) * i // 20, start[1] + (end[1] - start[1]) * i // 20)
        time.sleep(0.03)
    time.sleep(0.5)
    screen.picture(out)
    screen.button(1, False)
    target.wait(timeout=30)


def drop_highlight(screen, window, out):
    geometry = window.get_geometry()
    x, y, width, height = geometry.x + 2, geometry.y + 60, 190, 300
    bands = screen.bands(x, y, width, height, SELECTED, width // 3)
    if not bands:
        raise SystemExit("no node selected in the tree")
    step = bands[-1][1] - bands[0][0] + 1
    point = (x + 50, bands[0][0] - step // 2)
    local = tempfile.mkdtemp(prefix="tarn-local-")
    with open(os.path.join(local, "notes.txt"), "w") as f:
        f.write("notes\n")
    source = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "xdnd_source.py"), "--display",
                               os.environ["DISPLAY"], "--window", str(window.id), "--point",
                               f"{point[0] + 20},{point[1] + 3}", "--point", f"{point[0]},{point[1]}",
                               "--hold-seconds", "3", "--leave", os.path.join(local, "notes.txt")],
                              stdout=subprocess.DEVNULL)
    time.sleep(1.5)
    screen.picture(out)
    source.wait(timeout=30)


def main():
    mode, out = sys.argv[1], sys.argv[2]
    screen = Screen(number=int(os.environ["DISPLAY"].lstrip(":")))
    window = wait_for("the main window", screen.main_window, 30)
    {"out": drag_out, "tree": drop_highlight}[mode](screen, window, out)
    screen.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
