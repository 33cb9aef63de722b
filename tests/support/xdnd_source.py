#!/usr/bin/python3
"""A file manager's drag of local files, for the tests of dropping files on
tarn: an XDND source that offers text/uri-list only (as Thunar does), moves
over --window at the given points (root coordinates), drops at the last
one, and hands the list over when the target asks for it.

With --hold-seconds it waits that long over the last point before the drop
(so a picture can show the drop highlight); with --leave it leaves there
instead of dropping. Prints one JSON line: whether
the target accepted at each point and with which action, which types it
asked for and whether before the drop, and whether it finished.

Usage: xdnd_source.py --display :N --window ID --point X,Y [--point X,Y ...]
                      [--hold-seconds S] [--leave] PATH...
"""

import argparse
import json
import pathlib
import select
import sys
import time

from Xlib import X, Xatom, display, protocol

XDND_VERSION = 5
WAIT_SECONDS = 10


class Source:
    def __init__(self, options):
        self.options = options
        self.d = display.Display(options.display)
        self.atoms = {}
        root = self.d.screen().root
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
        self.target = self.d.create_resource_object("window", int(options.window, 0))
        self.uris = "".join(pathlib.Path(p).absolute().as_uri() + "\r\n" for p in options.paths).encode()
        self.dropped = False
        self.report = {"positions": [], "requests": [], "finished": False}

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def send(self, kind, data):
        event = protocol.event.ClientMessage(window=self.target, client_type=self.atom(kind), data=(32, data))
        self.target.send_event(event, event_mask=X.NoEventMask)
        self.d.flush()

    def wait_for(self, kind, seconds=WAIT_SECONDS):
        """Serves the target's requests until a client message `kind` comes."""
        end = time.monotonic() + seconds
        while True:
            while self.d.pending_events():
                event = self.d.next_event()
                if event.type == X.SelectionRequest:
                    self.serve(event)
                elif event.type == X.ClientMessage and event.client_type == self.atom(kind):
                    return event.data[1]
            left = end - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d], [], [], left)

    def serve(self, request):
        kind = self.d.get_atom_name(request.target)
        self.report["requests"].append({"type": kind, "after_drop": self.dropped})
        answered = X.NONE
        if kind == "text/uri-list":
            request.requestor.change_property(request.property, request.target, 8, self.uris)
            answered = request.property
        elif kind == "TARGETS":
            request.requestor.change_property(request.property, Xatom.ATOM, 32, [self.atom("text/uri-list")])
            answered = request.property
        notify = protocol.event.SelectionNotify(time=request.time, requestor=request.requestor,
                                                selection=request.selection, target=request.target,
                                                property=answered)
        request.requestor.send_event(notify, event_mask=X.NoEventMask)
        self.d.flush()

    def run(self):
        self.window.set_selection_owner(self.atom("XdndSelection"), X.CurrentTime)
        self.send("XdndEnter", [self.window.id, XDND_VERSION << 24, self.atom("text/uri-list"), 0, 0])
        for point in self.options.point:
            x, y = (int(v) for v in point.split(","))
            self.send("XdndPosition", [self.window.id, 0, (x << 16) | y, X.CurrentTime, self.atom("XdndActionCopy")])
            status = self.wait_for("XdndStatus")
            if status is None:
                self.report["positions"].append({"point": [x, y], "error": "no status"})
                continue
            action = self.d.get_atom_name(status[4]) if status[4] else None
            self.report["positions"].append({"point": [x, y], "accepted": bool(status[1] & 1), "action": action})
            time.sleep(0.1)
        time.sleep(self.options.hold_seconds)
        if self.report["positions"] and self.report["positions"][-1].get("accepted") and not self.options.leave:
            self.dropped = True
            self.send("XdndDrop", [self.window.id, 0, X.CurrentTime, 0, 0])
            finished = self.wait_for("XdndFinished")
            self.report["finished"] = finished is not None
            self.report["finished_accepted"] = bool(finished and finished[1] & 1)
        else:
            self.send("XdndLeave", [self.window.id, 0, 0, 0, 0])
            self.d.sync()
        return self.report


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--display", required=True)
    parser.add_argument("--window", required=True, help="the target's top-level window id")
    parser.add_argument("--point", action="append", required=True, help="X,Y in root coordinates")
    parser.add_argument("--hold-seconds", type=float, default=0)
    parser.add_argument("--leave", action="store_true", help="leave at the last point instead of dropping")
    parser.add_argument("paths", nargs="+")
    print(json.dumps(Source(parser.parse_args()).run()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
