#!/usr/bin/python3
"""A folder window that takes drops the way the desktop's file managers do,
for the tests of dragging remote files out of tarn: an XdndAware window
that accepts a Copy and, at the drop, asks the source to save its files
into --folder through XDS (XdndDirectSave0).

Profiles, after what each file manager does (see the notes on the desktop):
  thunar  ranks text/uri-list above XDS and would take the list when one is
          offered; reads the XDS name on every motion and again at the drop.
  nemo    ranks XDS first; reads the name at the drop.
  libfm   ranks text/uri-list first; reads the name once, on the first
          motion, and writes the address back with a trailing NUL.

Every profile reads the name as type text/plain only (as GDK does), writes
file:///folder/name percent-encoded, converts XdndSelection to
XdndDirectSave0 with the drop's time, waits 5 s for the answer and sends
XdndFinished. Prints "ready" once the window is mapped, then one JSON line
of what happened, and exits.

Usage: xds_target.py --display :N --profile P --folder DIR --geometry X,Y,W,H
"""

import argparse
import json
import select
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol

XDND_VERSION = 5
WAIT_SECONDS = 5
DROP_WAIT_SECONDS = 60
RANKS = {
    "thunar": ["text/uri-list", "application/octet-stream", "XdndDirectSave0"],
    "nemo": ["XdndDirectSave0", "text/uri-list"],
    "libfm": ["text/uri-list", "XdndDirectSave0"],
}


class Target:
    def __init__(self, options):
        self.options = options
        self.d = display.Display(options.display)
        self.atoms = {}
        x, y, w, h = (int(v) for v in options.geometry.split(","))
        root = self.d.screen().root
        self.window = root.create_window(x, y, w, h, 0, self.d.screen().root_depth,
                                         X.InputOutput, X.CopyFromParent,
                                         background_pixel=self.d.screen().white_pixel,
                                         event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
        self.window.set_wm_name("XDS target")
        self.window.change_property(self.atom("XdndAware"), Xatom.ATOM, 32, [XDND_VERSION])
        self.window.map()
        self.d.sync()
        self.report = {"profile": options.profile, "types": [], "name_reads": 0, "uri_list_requested": False}
        self.source = None
        self.name = None

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def atom_name(self, atom):
        return self.d.get_atom_name(atom) if atom else ""

    def send(self, window, kind, data):
        event = protocol.event.ClientMessage(window=window, client_type=self.atom(kind), data=(32, data))
        window.send_event(event, event_mask=X.NoEventMask)
        self.d.flush()

    def next_event(self, seconds):
        end = time.monotonic() + seconds
        while True:
            if self.d.pending_events():
                return self.d.next_event()
            left = end - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d], [], [], left)

    def read_name(self):
        """The name the source offers, read as GDK reads it: text/plain only."""
        self.report["name_reads"] += 1
        prop = self.source.get_property(self.atom("XdndDirectSave0"), self.atom("text/plain"), 0, 1024)
        if prop is None or prop.property_type != self.atom("text/plain") or not prop.value:
            return None
        return bytes(prop.value).decode("utf-8", "replace")

    def chosen_type(self):
        for kind in RANKS[self.options.profile]:
            if kind in self.report["types"]:
                return kind
        return None

    def run(self):
        print("ready", flush=True)
        while True:
            event = self.next_event(DROP_WAIT_SECONDS)
            if event is None:
                self.report["error"] = "no drop came"
                return self.report
            if event.type != X.ClientMessage:
                continue
            kind = self.atom_name(event.client_type)
            data = event.data[1]
            if kind == "XdndEnter":
                self.enter(data)
            elif kind == "XdndPosition":
                self.position(data)
            elif kind == "XdndLeave":
                self.report["left"] = True
            elif kind == "XdndDrop":
                self.drop(data)
                return self.report

    def enter(self, data):
        self.source = self.d.create_resource_object("window", data[0])
        if data[1] & 1:
            prop = self.source.get_full_property(self.atom("XdndTypeList"), Xatom.ATOM)
            atoms = list(prop.value) if prop else []
        else:
            atoms = [a for a in data[2:5] if a]
        self.report["types"] = [self.atom_name(a) for a in atoms]

    def position(self, data):
        if self.options.profile == "thunar" or (self.options.profile == "libfm" and self.name is None):
            self.name = self.read_name()
        self.send(self.source, "XdndStatus", [self.window.id, 1, 0, 0, self.atom("XdndActionCopy")])

    def drop(self, data):
        drop_time = data[2]
        chosen = self.chosen_type()
        self.report["chosen"] = chosen
        if chosen == "text/uri-list":
            self.report["uri_list_requested"] = True
        elif chosen == "XdndDirectSave0":
            self.save(drop_time)
        self.send(self.source, "XdndFinished", [self.window.id, 1, self.atom("XdndActionCopy"), 0, 0])
        self.report["property_left"] = self.property_left()

    def save(self, drop_time):
        if self.options.profile != "libfm":
            self.name = self.read_name()
        self.report["name"] = self.name
        if not self.name:
            self.report["error"] = "no name as text/plain"
            return
        uri = "file://" + urllib.parse.quote(self.options.folder.rstrip("/") + "/" + self.name)
        written = uri.encode("utf-8") + (b"\0" if self.options.profile == "libfm" else b"")
        self.source.change_property(self.atom("XdndDirectSave0"), self.atom("text/plain"), 8, written)
        answer_property = self.atom("XDS_ANSWER")
        self.window.convert_selection(self.atom("XdndSelection"), self.atom("XdndDirectSave0"), answer_property,
                                      drop_time)
        self.d.flush()
        end = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < end:
            event = self.next_event(end - time.monotonic())
            if event is not None and event.type == X.SelectionNotify:
                if event.property == X.NONE:
                    self.report["answer"] = None
                else:
                    prop = self.window.get_full_property(answer_property, X.AnyPropertyType)
                    self.report["answer"] = bytes(prop.value).decode("latin-1") if prop else None
                return
        self.report["error"] = "the source did not answer within %d s" % WAIT_SECONDS

    def property_left(self):
        """Whether the source still has the property a while after the drop."""
        end = time.monotonic() + 3
        while time.monotonic() < end:
            # One request: the property may go between two.
            prop = self.source.get_property(self.atom("XdndDirectSave0"), X.AnyPropertyType, 0, 1024)
            if prop is None or prop.property_type == X.NONE:
                return False
            time.sleep(0.05)
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--display", required=True)
    parser.add_argument("--profile", choices=sorted(RANKS), required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--geometry", required=True, help="X,Y,W,H")
    report = Target(parser.parse_args()).run()
    print(json.dumps(report), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
