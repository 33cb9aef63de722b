#!/usr/bin/python3
"""Loopback pyftpdlib server for Tarnwick's real-server tests.

Started by tests/support/ftp-servers.sh with Debian's /usr/bin/python3 (which
has python3-pyftpdlib), not with whatever python3 is first on PATH.

Anonymous users ("anonymous" or "ftp", any password) may list and download
the fixture tree read-only; the test account may also upload, make and remove
folders, delete and rename in its home. The account's password is read from
the environment variable named by --password-env, so it never shows in `ps`.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--passive-ports", required=True, help="FIRST-LAST")
    parser.add_argument("--anon-root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-env", default="TARN_FTP_PASS")
    parser.add_argument("--home", required=True)
    args = parser.parse_args()

    if args.address not in ("127.0.0.1", "::1", "localhost"):
        parser.error("this test server only listens on loopback")
    password = os.environ.get(args.password_env)
    if not password:
        parser.error(f"environment variable {args.password_env} is not set")
    first, last = (int(p) for p in args.passive_ports.split("-", 1))

    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    # e: CWD, l: LIST/NLST/STAT/MLSD/MLST/SIZE, r: RETR
    authorizer.add_anonymous(args.anon_root, perm="elr")
    # a: APPE, d: DELE/RMD, f: RNFR/RNTO, m: MKD, w: STOR/STOU,
    # M: SITE CHMOD, T: MFMT
    authorizer.add_user(args.user, password, args.home, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.passive_ports = range(first, last + 1)
    Handler.permit_foreign_addresses = False
    Handler.permit_privileged_ports = False
    # A refused log-on is answered after this pause (pyftpdlib's default is
    # 3 s, which only slows the tests down).
    Handler.auth_failed_timeout = 1

    # pyftpdlib knows the anonymous user only as "anonymous" in lower case;
    # take "ftp" and any case as well, as the other servers do.
    original_user = FTPHandler.ftp_USER

    def ftp_USER(self, line):
        if line.strip().lower() in ("ftp", "anonymous"):
            line = "anonymous"
        return original_user(self, line)

    Handler.ftp_USER = ftp_USER

    # One thread and I/O loop per connection. In the single shared loop, a
    # connection that closed while a new one was accepted on the same
    # descriptor number could take the new one's registration with it, and
    # the new connection was never read again: its USER went unanswered
    # whenever tests ran side by side.
    server = ThreadedFTPServer((args.address, args.port), Handler)
    server.max_cons = 256
    server.max_cons_per_ip = 0
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
