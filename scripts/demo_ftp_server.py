#!/usr/bin/python3
"""A small demo FTP site on loopback for trying Tarnwick.

Makes a sample tree under --root, serves it read-only to anonymous users on
127.0.0.1 at a free port and writes that port to --port-file once it
listens. The folder pub/private refuses to be entered. Runs until it is
terminated.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

SAMPLE = {
    "pub/readme.txt": "Welcome to the Tarnwick demo site.\nEverything here is read-only.\n",
    "pub/docs/manual.txt": "Tarnwick shows a remote FTP site the way a file manager shows a disk.\n",
    "pub/docs/changes.txt": "0.01  first windows\n",
    "pub/images/logo.txt": "(a picture would be here)\n",
    "pub/src/hello.c": '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n',
    "incoming/.keep": "",
    "pub/private/.keep": "",
    "index.txt": "pub       the files of this site\nincoming  nothing yet\n",
}


def make_tree(root: str) -> None:
    for relative, text in SAMPLE.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
    with open(os.path.join(root, "pub", "data.bin"), "wb") as f:
        f.write(bytes(range(256)) * 256)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    make_tree(args.root)
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm="elr")

    class Handler(FTPHandler):
        # A folder the site will not let anyone into, as real sites have.
        def ftp_CWD(self, path):
            if os.path.basename(os.path.normpath(path)) == "private":
                self.respond("550 Permission denied.")
                return None
            return super().ftp_CWD(path)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.banner = "Tarnwick demo site ready."
    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    with open(args.port_file + ".tmp", "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
