#!/usr/bin/env python3
"""Checks that no source file includes a header of a layer above its own.

The layers, lowest first: platform, settings, model, engine, sftp, folders,
transfer, session, ui. A file may include headers of its own layer and of the layers
below it. Only ui/ may include Qt. Usage:

    check_layers.py ROOT          check the tree at ROOT
    check_layers.py --self-test   show that a crossing include is caught
"""
import os
import re
import sys
import tempfile

LAYERS = ["platform", "settings", "model", "engine", "sftp", "folders", "transfer", "session", "ui"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE = (".h", ".hpp", ".cpp", ".cc")


def violations(root):
    found = []
    for layer in LAYERS:
        folder = os.path.join(root, layer)
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quote, target = m.groups()
                        where = "%s:%d" % (os.path.relpath(path, root), number)
                        if quote == "<" and re.match(r"Q[A-Za-z]", target) and layer != "ui":
                            found.append("%s: the core includes Qt <%s>" % (where, target))
                        top = target.split("/", 1)[0]
                        if quote == '"' and top in RANK and RANK[top] > RANK[layer]:
                            found.append("%s: %s includes \"%s\" of the higher layer %s" % (where, layer, target, top))
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "engine"))
        os.makedirs(os.path.join(root, "session"))
        with open(os.path.join(root, "engine", "Good.h"), "w") as f:
            f.write('#include "platform/Event.h"\n#include "engine/Other.h"\n')
        if violations(root):
            print("self-test: a downward include was reported")
            return 1
        with open(os.path.join(root, "engine", "Bad.cpp"), "w") as f:
            f.write('#include "session/Document.h"\n#include <QString>\n')
        with open(os.path.join(root, "session", "Fine.cpp"), "w") as f:
            f.write('#include "transfer/TransferItem.h"\n')
        found = violations(root)
        if len(found) != 2:
            print("self-test: expected the two crossings of engine/Bad.cpp, got:", found)
            return 1
    print("self-test: crossing includes are caught")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(argv[1])
    for line in found:
        print(line)
    print("%d include(s) cross the layer order (%s)" % (len(found), " -> ".join(LAYERS)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
