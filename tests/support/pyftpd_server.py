#!/usr/bin/python3
"""Loopback pyftpdlib server for Tarnwick's real-server tests.

Started by tests/support/ftp-servers.sh with Debian's /usr/bin/python3 (which
has python3-pyftpdlib), not with whatever python3 is first on PATH.

Anonymous users ("anonymous" or "ftp", any password) may list and download
the fixture tree read-only; the test account may also upload, make and remove
folders, delete and rename in its home. The account's password is read from
the environment variable named by --password-env, so it never shows in `ps`.

With --tls-cert (and --tls-key), the server offers explicit TLS (AUTH TLS,
PBSZ, PROT; needs Debian's python3-openssl) and leaves the choice to the
client: plain log-ons stay allowed, and each data connection is protected or
not as PROT says.

With --send-limit, downloads are sent at most that many bytes a second, so a
test can act while a transfer is still running (plain FTP only).

With --list-delay, every listing command (LIST, NLST, MLSD) waits that many
seconds before it is answered, so listings of two clients overlap, and each
listing that ends with 226 is logged ("listing sent: MLSD"), which
pyftpdlib does not do itself.
"""

import argparse
import errno
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


class FolderCheckingFS(AbstractedFS):
    """The stock file system enters a folder with os.chdir, and CWD goes
    back to the process's folder afterwards. The threaded server shares that
    one process folder between its sessions: two sessions changing folders
    at once can leave the process inside a test's folder, and once a test
    deletes it every later CWD of every session fails. This one checks the
    folder as chdir would and never moves the process."""

    def chdir(self, path):
        if not os.path.exists(path):
            raise OSError(errno.ENOENT, os.strerror(errno.ENOENT))
        if not os.path.isdir(path):
            raise OSError(errno.ENOTDIR, os.strerror(errno.ENOTDIR))
        if not os.access(path, os.X_OK):
            raise OSError(errno.EACCES, os.strerror(errno.EACCES))
        self.cwd = self.fs2ftp(path)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--passive-ports", required=True, help="FIRST-LAST")
    parser.add_argument("--anon-root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-env", default="TARN_FTP_PASS")
    parser.add_argument("--home", required=True)
    parser.add_argument("--tls-cert", help="PEM certificate: offer AUTH TLS")
    parser.add_argument("--tls-key", help="PEM private key (default: in --tls-cert)")
    parser.add_argument("--send-limit", type=int, default=0,
                        help="bytes a second for downloads (0: no limit)")
    parser.add_argument("--list-delay", type=float, default=0,
                        help="seconds every listing command waits before its answer")
    args = parser.parse_args()

    if args.address not in ("127.0.0.1", "::1", "localhost"):
        parser.error("this test server only listens on loopback")
    password = os.environ.get(args.password_env)
    if not password:
        parser.error(f"environment variable {args.password_env} is not set")
    if args.tls_key and not args.tls_cert:
        parser.error("--tls-key needs --tls-cert")
    if args.send_limit and args.tls_cert:
        parser.error("--send-limit is for plain FTP only")
    first, last = (int(p) for p in args.passive_ports.split("-", 1))

    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    # e: CWD, l: LIST/NLST/STAT/MLSD/MLST/SIZE, r: RETR
    authorizer.add_anonymous(args.anon_root, perm="elr")
    # a: APPE, d: DELE/RMD, f: RNFR/RNTO, m: MKD, w: STOR/STOU,
    # M: SITE CHMOD, T: MFMT
    authorizer.add_user(args.user, password, args.home, perm="elradfmwMT")

    if args.tls_cert:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # pyftpdlib closes a data connection that has something to read
            # before the transfer command came, taking it for a client that
            # went away; but a client may start the TLS handshake as soon as
            # the connection opens, before it sends RETR or STOR.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        class Handler(TLS_FTPHandler):
            pass

        Handler.dtp_handler = DataHandler
        Handler.certfile = args.tls_cert
        Handler.keyfile = args.tls_key
        Handler.tls_control_required = False
        Handler.tls_data_required = False
        # TLS 1.2 and 1.3 only.
        Handler.ssl_options = (TLS_FTPHandler.ssl_options | SSL.OP_NO_TLSv1
                               | SSL.OP_NO_TLSv1_1)
        # Now, so that a certificate or key that does not load stops the
        # start instead of the first AUTH TLS.
        Handler.get_ssl_context()
    else:
        class Handler(FTPHandler):
            pass

        if args.send_limit:
            from pyftpdlib.handlers import ThrottledDTPHandler

            class SlowDataHandler(ThrottledDTPHandler):
                write_limit = args.send_limit

            Handler.dtp_handler = SlowDataHandler

    Handler.authorizer = authorizer
    Handler.abstracted_fs = FolderCheckingFS
    Handler.passive_ports = range(first, last + 1)
    Handler.permit_foreign_addresses = False
    Handler.permit_privileged_ports = False
    # A refused log-on is answered after this pause (pyftpdlib's default is
    # 3 s, which only slows the tests down).
    Handler.auth_failed_timeout = 1

    # pyftpdlib knows the anonymous user only as "anonymous" in lower case;
    # take "ftp" and any case as well, as the other servers do.
    original_user = Handler.ftp_USER

    def ftp_USER(self, line):
        if line.strip().lower() in ("ftp", "anonymous"):
            line = "anonymous"
        return original_user(self, line)

    Handler.ftp_USER = ftp_USER

    if args.list_delay > 0:
        # One thread per connection (below): a pause holds only its client.
        def delayed(name, command):
            def answer(self, *a, **k):
                time.sleep(args.list_delay)
                self.tarn_listing = name
                return command(self, *a, **k)
            return answer

        for name in ("LIST", "NLST", "MLSD"):
            setattr(Handler, "ftp_" + name, delayed(name, getattr(Handler, "ftp_" + name)))

        original_respond = Handler.respond

        def respond(self, resp, *a, **k):
            listing = getattr(self, "tarn_listing", None)
            if listing and resp.startswith("226"):
                self.log("listing sent: " + listing)
            if listing and not resp.startswith("1"):
                self.tarn_listing = None
            return original_respond(self, resp, *a, **k)

        Handler.respond = respond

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
