#!/usr/bin/env python3
"""Checks that no source file includes a header of a layer above its own.

The layers, lowest first: platform, settings, model, engine and sftp (one
rank), folders, transfer, session, ui. A file may include headers of its own
layer and of the layers below it; of a layer of its own rank only where
SAME_RANK_INCLUDES allows (sftp speaks over the engine's results and log,
and the engine never knows sftp). Only ui/ may include Qt. Usage:

    check_layers.py ROOT          check the tree at ROOT
    check_layers.py --self-test   show that a crossing include is caught
"""
import os
import re
import sys
import tempfile

RANKS = [["platform"], ["settings"], ["model"], ["engine", "sftp"], ["folders"], ["transfer"], ["session"], ["ui"]]
LAYERS = [name for rank in RANKS for name in rank]
RANK = {name: i for i, rank in enumerate(RANKS) for name in rank}
SAME_RANK_INCLUDES = {"sftp": {"engine"}}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE = (".h", ".hpp", ".cpp", ".cc")


def crosses(layer, top):
    if top not in RANK or top == layer:
        return False
    if RANK[top] == RANK[layer]:
        return top not in SAME_RANK_INCLUDES.get(layer, set())
    return RANK[top] > RANK[layer]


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
                        if quote == '"' and crosses(layer, top):
                            found.append("%s: %s includes \"%s\" of the layer %s, not below it" % (where, layer, target, top))
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "engine"))
        os.makedirs(os.path.join(root, "session"))
        os.makedirs(os.path.join(root, "sftp"))
        with open(os.path.join(root, "engine", "Good.h"), "w") as f:
            f.write('#include "platform/Event.h"\n#include "engine/Other.h"\n')
        with open(os.path.join(root, "sftp", "Good.h"), "w") as f:
            f.write('#include "engine/Result.h"\n#include "sftp/Other.h"\n#include "model/Listing.h"\n')
        if violations(root):
            print("self-test: a downward include was reported")
            return 1
        with open(os.path.join(root, "engine", "Bad.cpp"), "w") as f:
            f.write('#include "session/Document.h"\n#include <QString>\n#include "sftp/SftpClient.h"\n')
        with open(os.path.join(root, "session", "Fine.cpp"), "w") as f:
            f.write('#include "transfer/TransferItem.h"\n#include "sftp/SftpClient.h"\n')
        with open(os.path.join(root, "sftp", "Bad.cpp"), "w") as f:
            f.write('#include "folders/FTPDir.h"\n')
        found = violations(root)
        if len(found) != 4:
            print("self-test: expected the three crossings of engine/Bad.cpp and one of sftp/Bad.cpp, got:", found)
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
    print("%d include(s) cross the layer order (%s)" % (len(found), " -> ".join("/".join(rank) for rank in RANKS)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
