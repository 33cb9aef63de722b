#!/usr/bin/env bash
# Real FTP servers on loopback for Tarnwick's interoperability tests.
#
#   tests/support/ftp-servers.sh start [--big] [SERVER...]
#   tests/support/ftp-servers.sh stop
#   tests/support/ftp-servers.sh status
#   tests/support/ftp-servers.sh env          # prints `export KEY=VALUE` lines
#   tests/support/ftp-servers.sh run [--big] [SERVER...] -- COMMAND [ARGS...]
#       starts the servers, runs COMMAND with servers.env in its environment,
#       always stops them again, and exits with COMMAND's status (see cmd_run)
#
# SERVER is any of the names in the table below (default: all of them, or the
# space-separated list in TARN_FTP_SERVERS). Runs as root (re-runs itself
# through `sudo -n` otherwise); needs no terminal and no standard input.
#
# Installing. Debian's vsftpd, pure-ftpd and proftpd packages conflict (each
# provides ftp-server), so the script never installs them: it fetches them with
# `apt-get download`, unpacks them with `dpkg-deb -x` under
# $TARN_FTP_ROOT/pkgs/, and installs with apt-get only the libraries they link
# against, plus python3-pyftpdlib, python3-openssl (pyftpdlib's TLS) and
# openssl (the test certificates). proftpd's TLS module comes from
# proftpd-mod-crypto, unpacked the same way at proftpd-core's version. An
# unpacked package is reused on later runs.
#
# Servers (every port and range can be overridden by the variable named
# TARN_FTP_<KEY>_PORT and TARN_FTP_<KEY>_PASV, KEY as in the table):
#   name             address    control  passive      TLS       KEY
#   vsftpd           127.0.0.1  2121     40000-40099  none      VSFTPD
#   pure-ftpd        127.0.0.1  2122     40100-40199  none      PUREFTPD
#   proftpd          127.0.0.1  2123     40200-40299  none      PROFTPD
#   pyftpdlib        127.0.0.1  2124     40300-40399  none      PYFTPDLIB
#   vsftpd-tls       127.0.0.1  2131     40500-40599  explicit  VSFTPDTLS
#   pure-ftpd-tls    127.0.0.1  2132     40600-40699  explicit  PUREFTPDTLS
#   proftpd-tls      127.0.0.1  2133     40700-40799  explicit  PROFTPDTLS
#   pyftpdlib-tls    127.0.0.1  2134     40800-40899  explicit  PYFTPDLIBTLS
#   vsftpd-implicit  127.0.0.1  2141     41000-41099  implicit  VSFTPDIMPLICIT
#   vsftpd-v6        ::1        2151     41100-41199  none      VSFTPDV6
#   pure-ftpd-v6     ::1        2152     41200-41299  none      PUREFTPDV6
# (40400-40499 and 40900-40999 are left to tests that start servers of their
# own.)
# The first four speak plain FTP only: they answer AUTH with an error, so a
# client that insists on TLS must give up before it sends USER. "explicit"
# servers offer AUTH TLS, PBSZ and PROT (RFC 4217) and leave the choice to the
# client: plain log-ons stay allowed, and each data connection is protected or
# not as PROT says. "implicit" expects the TLS handshake as soon as the control
# connection opens, before the 220 greeting. All TLS servers use server.pem,
# offer TLS 1.2 and 1.3, and do not ask for a client certificate. vsftpd-tls,
# vsftpd-implicit and proftpd-tls refuse a protected data connection that does
# not resume the control connection's TLS session; pure-ftpd-tls and
# pyftpdlib-tls do not ask for that. The -v6 servers listen on ::1 only; they
# are skipped, with a warning, on a machine whose loopback has no ::1.
# Active mode (PORT, or EPRT to ::1 for the -v6 ones) works on every server.
# Each server takes up to 100 clients at once, except the pure-ftpd ones: half
# their passive ports (50).
#
# Test certificates. Every `start` makes a new throw-away CA and certificates
# in $TARN_FTP_ROOT/run/tls/ (RSA 2048, PEM; every file, keys included, is
# world-readable, as they protect nothing):
#   ca.pem, ca.key                    the CA ("Tarnwick throw-away test CA")
#   server.pem, server.key            CN=localhost, names DNS:localhost,
#                                     IP:127.0.0.1 and IP:::1; signed by the
#                                     CA; valid from a day ago for 30 days;
#                                     the one the TLS servers present
#   wrongname.pem, wrongname.key      signed by the CA, for DNS:wrong.example
#                                     only (a host name that does not match)
#   expired.pem, expired.key          signed by the CA, for the loopback
#                                     names, expired 30 days ago
#   selfsigned.pem, selfsigned.key    self-signed for the loopback names
#   selfsigned2.pem, selfsigned2.key  another one, with another key (a
#                                     certificate that changed since it was
#                                     trusted)
#
# Accounts, the same on every server:
#   anonymous  user "anonymous" or "ftp", any password; read-only; its root "/"
#              is the fixture tree $TARN_FTP_ROOT/anon
#   test       user "tarntest", password "tarnpass" (TARN_FTP_USER,
#              TARN_FTP_PASS), a real system user with no login shell; its root
#              "/" (chrooted) is $TARN_FTP_ROOT/home/tarntest, a writable copy
#              of the fixture tree plus an empty incoming/, made afresh by
#              every `start`; all servers share it
#
# Fixture tree (deterministic: same bytes, modes and times on every run; all
# times are 2024-03-05 06:07:08 UTC):
#   pub/                        folder
#   pub/readme.txt              small text file (4 lines, LF endings)
#   pub/file with spaces.txt    small text file whose name holds spaces
#   pub/data-1m.bin             1 MiB (1048576 bytes) of pseudo-random bytes
#   pub/readme-link.txt         symbolic link -> readme.txt
#   pub/sub-link                symbolic link -> sub
#   pub/sub/                    folder
#   pub/sub/nested.bin          3000 bytes of pseudo-random bytes
#   pub/empty/                  empty folder
#   pub/big-50m.bin             50 MiB (52428800 bytes), only with --big or
#                               TARN_FTP_BIG=1 (generated once, then cached)
# The pseudo-random bytes are SHA-256(seed + counter) blocks; the SHA-256 of
# every file is written to $TARN_FTP_ROOT/run/fixture.sha256 (paths relative
# to the fixture root). The test account's home also has incoming/ (empty).
#
# Logs, in $TARN_FTP_ROOT/run/, emptied by every `start`: NAME.log is each
# server's output. The commands a server received, USER included (passwords
# are never written):
#   vsftpd*     NAME.xfer.log, lines  ... FTP command: Client "127.0.0.1", "USER tarntest"
#   proftpd*    NAME.commands.log, lines  [date] 127.0.0.1 "USER tarntest" 331
#   pure-ftpd*  NAME.syslog, lines  ... (?@127.0.0.1) [DEBUG] Command [user] [tarntest]
#               pure-ftpd logs only to syslog. When the machine has no
#               /dev/log (as in containers), `start` makes /dev/log a link to
#               a small receiver of its own that writes these files, and
#               `stop` removes it again; with a system logger in place the
#               lines go to the system log and there are no NAME.syslog files.
#   pyftpdlib*  NAME.log has log-ons and transfers, not every command.
# servers.env names each of these files (see below).
#
# Status file. `start` writes $TARN_FTP_ROOT/run/servers.env: KEY=VALUE lines,
# no quoting, comment lines start with "#". Keys: TARN_FTP_HOST (127.0.0.1),
# TARN_FTP_HOST6 (::1), TARN_FTP_USER, TARN_FTP_PASS, TARN_FTP_ANON_USER,
# TARN_FTP_ANON_PASS, TARN_FTP_ROOT, TARN_FTP_FIXTURE, TARN_FTP_HOME,
# TARN_FTP_BIG (0 or 1), TARN_FTP_TLS_DIR (the certificates' folder; only
# when they were made), and comma-separated lists of names:
#   TARN_FTP_SERVERS_UP       the plain-FTP servers on 127.0.0.1 that are up
#                             (only the first four of the table)
#   TARN_FTP_TLS_SERVERS_UP   the TLS servers that are up
#   TARN_FTP_IPV6_SERVERS_UP  the ::1 servers that are up
#   TARN_FTP_SERVERS_FAILED   every server that did not start
#   TARN_FTP_SERVERS_SKIPPED  servers left out on purpose (no ::1)
# and for each server that is up only: TARN_FTP_<KEY>_PORT,
# TARN_FTP_<KEY>_PASV (FIRST-LAST), TARN_FTP_<KEY>_HOST (its address),
# TARN_FTP_<KEY>_TLS (none, explicit or implicit) and, where there is one,
# TARN_FTP_<KEY>_COMMAND_LOG (the file with the commands it received).
# `stop` removes the file.
#
# Exit status of `start`: 0 when every requested server is up or skipped, 2
# when some are up and some failed (the failed ones are named on stderr and in
# TARN_FTP_SERVERS_FAILED, their logs are in $TARN_FTP_ROOT/run/), 1 when none
# is up or something else went wrong. `start` on running servers stops them and
# starts afresh (and resets the test account's home and the certificates).
# `stop` stops only what this script started (pid file plus process start
# time), waits until it is gone, and is safe to call at any time. `status`
# exits 0 when every server listed as up in servers.env answers with its 220
# greeting (the TLS ones after a TLS handshake that checks server.pem against
# ca.pem).
#
# Other variables: TARN_FTP_ROOT (default /var/tmp/tarnwick-ftp; outside any
# checkout), TARN_FTP_START_TIMEOUT (seconds to wait for each greeting,
# default 20), TARN_FTP_ADOPT_FTP_USER=1 (let the script move an existing `ftp`
# user's home to the fixture tree, which pure-ftpd needs for anonymous users),
# TARN_FTP_ALLOW_PARTIAL=1 (`run` goes on when only some servers started).
# TARN_FTP_PASS may hold only letters, digits and . _ @ % + = -, so that
# servers.env can be sourced as it is.

set -euo pipefail
umask 022

# The plain-FTP servers on 127.0.0.1, the TLS ones, the ones on ::1.
readonly PLAIN_SERVERS=(vsftpd pure-ftpd proftpd pyftpdlib)
readonly TLS_SERVERS=(vsftpd-tls pure-ftpd-tls proftpd-tls pyftpdlib-tls vsftpd-implicit)
readonly IPV6_SERVERS=(vsftpd-v6 pure-ftpd-v6)
readonly ALL_SERVERS=("${PLAIN_SERVERS[@]}" "${TLS_SERVERS[@]}" "${IPV6_SERVERS[@]}")
readonly HOST=127.0.0.1
readonly HOST6=::1
ROOT=${TARN_FTP_ROOT:-/var/tmp/tarnwick-ftp}
readonly FTP_USER=${TARN_FTP_USER:-tarntest}
readonly FTP_PASS=${TARN_FTP_PASS:-tarnpass}
readonly START_TIMEOUT=${TARN_FTP_START_TIMEOUT:-20}

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
# shellcheck source=server-lib.sh
. "$SCRIPT_DIR/server-lib.sh"
# shellcheck source=fixture-tree.sh
. "$SCRIPT_DIR/fixture-tree.sh"

say() { printf '%s\n' "$*"; }
warn() { printf 'ftp-servers: %s\n' "$*" >&2; }
die() { warn "$*"; exit 1; }

# ---------------------------------------------------------------- settings

# Upper-case key of a server name: pure-ftpd -> PUREFTPD.
key_of() { local k=${1//-/}; printf '%s' "${k^^}"; }

# The program behind a server name: vsftpd-tls -> vsftpd.
program_of() {
  case $1 in vsftpd*) echo vsftpd ;; pure-ftpd*) echo pure-ftpd ;; proftpd*) echo proftpd ;; pyftpdlib*) echo pyftpdlib ;; esac
}
# none, explicit (AUTH TLS) or implicit (TLS from the first byte).
tls_of() { case $1 in *-tls) echo explicit ;; *-implicit) echo implicit ;; *) echo none ;; esac; }
host_of() { case $1 in *-v6) echo "$HOST6" ;; *) echo "$HOST" ;; esac; }

default_port() {
  case $1 in
    vsftpd) echo 2121 ;; pure-ftpd) echo 2122 ;; proftpd) echo 2123 ;; pyftpdlib) echo 2124 ;;
    vsftpd-tls) echo 2131 ;; pure-ftpd-tls) echo 2132 ;; proftpd-tls) echo 2133 ;; pyftpdlib-tls) echo 2134 ;;
    vsftpd-implicit) echo 2141 ;; vsftpd-v6) echo 2151 ;; pure-ftpd-v6) echo 2152 ;;
  esac
}
# 40400-40499 and 40900-40999 stay free for tests that start servers of their own.
default_pasv() {
  case $1 in
    vsftpd) echo 40000-40099 ;; pure-ftpd) echo 40100-40199 ;;
    proftpd) echo 40200-40299 ;; pyftpdlib) echo 40300-40399 ;;
    vsftpd-tls) echo 40500-40599 ;; pure-ftpd-tls) echo 40600-40699 ;;
    proftpd-tls) echo 40700-40799 ;; pyftpdlib-tls) echo 40800-40899 ;;
    vsftpd-implicit) echo 41000-41099 ;; vsftpd-v6) echo 41100-41199 ;; pure-ftpd-v6) echo 41200-41299 ;;
  esac
}
port_of() { local v; v="TARN_FTP_$(key_of "$1")_PORT"; printf '%s' "${!v:-$(default_port "$1")}"; }
pasv_of() { local v; v="TARN_FTP_$(key_of "$1")_PASV"; printf '%s' "${!v:-$(default_pasv "$1")}"; }

check_settings() {
  [[ $ROOT =~ ^/[A-Za-z0-9._/-]+$ && $ROOT != / ]] ||
    die "TARN_FTP_ROOT must be an absolute path of letters, digits, '.', '_', '-' and '/' (got '$ROOT')"
  ROOT=${ROOT%/}
  [[ $FTP_USER =~ ^[a-z_][a-z0-9_-]*$ ]] || die "TARN_FTP_USER '$FTP_USER' is not a valid user name"
  # servers.env is sourced by shells, so no quoting characters here.
  [[ $FTP_PASS =~ ^[A-Za-z0-9._@%+=-]+$ ]] || die "TARN_FTP_PASS may hold only letters, digits and . _ @ % + = -"
  [[ $START_TIMEOUT =~ ^[0-9]+$ ]] || die "TARN_FTP_START_TIMEOUT must be a whole number of seconds"
  local s p r i n=0 names=() ports=() firsts=() lasts=()
  for s in "${ALL_SERVERS[@]}"; do
    p=$(port_of "$s"); r=$(pasv_of "$s")
    if ! [[ $p =~ ^[0-9]+$ ]] || (( p < 1024 || p > 65535 )); then
      die "$s: control port '$p' must be 1024-65535"
    fi
    if ! [[ $r =~ ^([0-9]+)-([0-9]+)$ ]] ||
       (( BASH_REMATCH[1] < 1024 || BASH_REMATCH[1] > BASH_REMATCH[2] || BASH_REMATCH[2] > 65535 )); then
      die "$s: passive range '$r' must be FIRST-LAST within 1024-65535"
    fi
    names+=("$s"); ports+=("$p"); firsts+=("${BASH_REMATCH[1]}"); lasts+=("${BASH_REMATCH[2]}")
  done
  # All servers run at once: no port may serve two of them.
  for (( n = 1; n < ${#names[@]}; n++ )); do
    for (( i = 0; i < n; i++ )); do
      if (( ports[n] == ports[i] || (ports[n] >= firsts[i] && ports[n] <= lasts[i]) ||
            (ports[i] >= firsts[n] && ports[i] <= lasts[n]) || (firsts[n] <= lasts[i] && lasts[n] >= firsts[i]) )); then
        die "${names[n]} and ${names[i]} would share ports (TARN_FTP_*_PORT, TARN_FTP_*_PASV)"
      fi
    done
  done
}

PKGS=; DEBS=; RUN=; ANON=; HOMES=; CACHE=; ENV_FILE=; TLS_DIR=
set_paths() {
  PKGS=$ROOT/pkgs; DEBS=$ROOT/debs; RUN=$ROOT/run; ANON=$ROOT/anon
  HOMES=$ROOT/home; CACHE=$ROOT/cache; ENV_FILE=$RUN/servers.env; TLS_DIR=$RUN/tls
}

# The script deletes and recreates folders under ROOT; the marker file keeps it
# from ever doing that in a folder it did not make.
claim_root() {
  if [[ -d $ROOT && ! -e $ROOT/.tarnwick-ftp ]] && [[ -n $(ls -A "$ROOT") ]]; then
    die "$ROOT exists, is not empty and was not made by this script; choose another TARN_FTP_ROOT"
  fi
  mkdir -p "$ROOT"
  chmod 755 "$ROOT"
  : >"$ROOT/.tarnwick-ftp"
  mkdir -p "$PKGS" "$DEBS" "$RUN" "$HOMES" "$CACHE"
  chmod 755 "$HOMES" "$RUN"
}

# ---------------------------------------------------------------- installing

deb_of() { case $1 in vsftpd) echo vsftpd ;; pure-ftpd) echo pure-ftpd ;; proftpd) echo proftpd-core ;; esac; }
bin_of() {
  case $(program_of "$1") in
    vsftpd) echo "$PKGS/vsftpd/usr/sbin/vsftpd" ;;
    pure-ftpd) echo "$PKGS/pure-ftpd/usr/sbin/pure-ftpd" ;;
    proftpd) echo "$PKGS/proftpd-core/usr/sbin/proftpd" ;;
    pyftpdlib) echo /usr/bin/python3 ;;
  esac
}
# proftpd's TLS module, from proftpd-mod-crypto.
proftpd_tls_module() { printf '%s' "$PKGS/proftpd-mod-crypto/usr/lib/proftpd/mod_tls.so"; }

# The Debian version of an unpacked package, or nothing. Trees unpacked before
# the version was written down get it from the package file kept in DEBS.
unpacked_version() {
  local pkg=$1 found
  [[ -e $PKGS/$pkg/.libdeps ]] || return 0
  if [[ ! -s $PKGS/$pkg/.version ]]; then
    found=("$DEBS/${pkg}"_*.deb)
    [[ -f ${found[0]} ]] || return 0
    dpkg-deb -f "${found[0]}" Version >"$PKGS/$pkg/.version" 2>/dev/null || { rm -f "$PKGS/$pkg/.version"; return 0; }
  fi
  cat "$PKGS/$pkg/.version"
}

# Fetches and unpacks package PKG (at VERSION, when given) under PKGS, unless
# it is unpacked there already (at that version). On failure, INSTALL_ERR says why.
unpack_deb() {
  local pkg=$1 version=${2:-} deb
  if [[ -e $PKGS/$pkg/.libdeps ]] && [[ -z $version || $(unpacked_version "$pkg") == "$version" ]]; then
    return 0
  fi
  say "fetching and unpacking $pkg${version:+ $version}"
  rm -f "$DEBS/${pkg}"_*.deb
  # apt-get download drops its privileges to _apt while fetching.
  chown _apt "$DEBS" 2>/dev/null || true
  apt_update_once || { INSTALL_ERR="apt-get update failed"; return 1; }
  (cd "$DEBS" && apt-get download -qq "$pkg${version:+=$version}" </dev/null >&2) ||
    { INSTALL_ERR="apt-get download $pkg${version:+=$version} failed"; return 1; }
  local found=("$DEBS/${pkg}"_*.deb)
  deb=${found[0]}
  [[ -f $deb ]] || { INSTALL_ERR="apt-get download left no $pkg package"; return 1; }
  rm -rf "${PKGS:?}/$pkg" "${PKGS:?}/$pkg.tmp"
  mkdir -p "$PKGS/$pkg.tmp"
  dpkg-deb -x "$deb" "$PKGS/$pkg.tmp" || { INSTALL_ERR="dpkg-deb -x $deb failed"; return 1; }
  # Library dependencies only: the package itself would conflict with the
  # other servers. Remembered beside the unpacked tree, with the version.
  { dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/[ |(].*//' |
      grep -E '^(lib|zlib)' || true; } | sort -u >"$PKGS/$pkg.tmp/.libdeps"
  dpkg-deb -f "$deb" Version >"$PKGS/$pkg.tmp/.version"
  mv "$PKGS/$pkg.tmp" "$PKGS/$pkg"
}

# Installs the libraries an unpacked package names, then checks that FILE
# finds all it links against. Once per start for each FILE.
declare -A LIBS_OK=()
install_libs() {
  local pkg=$1 file=$2 libs missing
  [[ -z ${LIBS_OK[$file]:-} ]] || return 0
  mapfile -t libs <"$PKGS/$pkg/.libdeps"
  apt_install "${libs[@]}" || { INSTALL_ERR="apt-get install of the libraries of $pkg failed"; return 1; }
  missing=$(ldd "$file" 2>/dev/null | awk '/not found/ {print $1}' | tr '\n' ' ')
  [[ -z $missing ]] || { INSTALL_ERR="libraries still missing for $file: $missing"; return 1; }
  LIBS_OK[$file]=1
}

# proftpd-mod-crypto must be built for the very proftpd-core beside it. When
# the archive no longer has that version, both are fetched afresh.
install_proftpd_tls() {
  local version
  version=$(unpacked_version proftpd-core)
  if [[ -z $version ]]; then
    rm -rf "${PKGS:?}/proftpd-core"
    unpack_deb proftpd-core || return 1
    version=$(unpacked_version proftpd-core)
  fi
  if ! unpack_deb proftpd-mod-crypto "$version"; then
    say "proftpd-mod-crypto $version is not to be had; fetching both packages afresh"
    INSTALL_ERR=
    rm -rf "${PKGS:?}/proftpd-core" "${PKGS:?}/proftpd-mod-crypto"
    unpack_deb proftpd-core || return 1
    unpack_deb proftpd-mod-crypto "$(unpacked_version proftpd-core)" || return 1
  fi
  [[ -f $(proftpd_tls_module) ]] || { INSTALL_ERR="proftpd-mod-crypto has no mod_tls.so"; return 1; }
  install_libs proftpd-core "$(bin_of proftpd)" && install_libs proftpd-mod-crypto "$(proftpd_tls_module)"
}

# Fetches and unpacks what server S needs (once) and installs the libraries it
# links against. On failure, INSTALL_ERR says why. (Not run in a subshell,
# so apt-get update runs at most once per start.)
INSTALL_ERR=
install_server() {
  local s=$1 prog pkg
  prog=$(program_of "$s")
  if [[ $prog == pyftpdlib ]]; then
    apt_install python3-pyftpdlib || { INSTALL_ERR="apt-get install python3-pyftpdlib failed"; return 1; }
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { INSTALL_ERR="/usr/bin/python3 cannot import pyftpdlib"; return 1; }
    if [[ $(tls_of "$s") != none ]]; then
      apt_install python3-openssl || { INSTALL_ERR="apt-get install python3-openssl failed"; return 1; }
      /usr/bin/python3 -c 'from pyftpdlib.handlers import TLS_FTPHandler' 2>/dev/null ||
        { INSTALL_ERR="/usr/bin/python3 has no TLS_FTPHandler in pyftpdlib (python3-openssl)"; return 1; }
    fi
    return 0
  fi
  if [[ $s == proftpd-tls ]]; then install_proftpd_tls; return; fi
  pkg=$(deb_of "$prog")
  # A tree without its binary is of no use: unpack it again.
  [[ -x $(bin_of "$s") ]] || rm -rf "${PKGS:?}/$pkg"
  unpack_deb "$pkg" || return 1
  install_libs "$pkg" "$(bin_of "$s")"
}

# ---------------------------------------------------------------- accounts

ensure_accounts() {
  local home
  # Anonymous users act as `ftp` on every server; pure-ftpd serves its home.
  if ! getent passwd ftp >/dev/null; then
    local gopt=(--user-group)
    getent group ftp >/dev/null && gopt=(--gid ftp)
    useradd --system "${gopt[@]}" --home-dir "$ANON" --no-create-home \
      --shell /usr/sbin/nologin --comment 'anonymous FTP user' ftp
  fi
  home=$(getent passwd ftp | cut -d: -f6)
  if [[ $home != "$ANON" ]]; then
    if [[ ${TARN_FTP_ADOPT_FTP_USER:-0} == 1 ]]; then
      usermod --home "$ANON" ftp
    else
      FTP_HOME_WRONG="the ftp user's home is $home, not $ANON (set TARN_FTP_ADOPT_FTP_USER=1 to change it)"
    fi
  fi
  # The test account: a real user without a login shell.
  if ! getent passwd "$FTP_USER" >/dev/null; then
    local gopt=(--user-group)
    getent group "$FTP_USER" >/dev/null && gopt=(--gid "$FTP_USER")
    useradd "${gopt[@]}" --home-dir "$HOMES/$FTP_USER" --no-create-home \
      --shell /usr/sbin/nologin --comment 'Tarnwick FTP test account' "$FTP_USER"
  elif [[ $(getent passwd "$FTP_USER" | cut -d: -f6) != "$HOMES/$FTP_USER" ]]; then
    usermod --home "$HOMES/$FTP_USER" "$FTP_USER"
  fi
  printf '%s:%s\n' "$FTP_USER" "$FTP_PASS" | chpasswd
}
FTP_HOME_WRONG=

# ---------------------------------------------------------------- fixture

build_fixture() {
  local big=$1 t=$ROOT/anon.new
  make_fixture_tree "$t" "$big" "$CACHE"
  fixture_sums "$t" >"$RUN/fixture.sha256"
  rm -rf "$ANON"
  mv "$t" "$ANON"
  touch -d "$FIXTURE_TIME" "$ANON"

  # The test account's writable copy.
  local home=$HOMES/$FTP_USER
  rm -rf "$home"
  cp -a "$ANON" "$home"
  mkdir "$home/incoming"
  touch -d "$FIXTURE_TIME" "$home/incoming" "$home"
  chown -R -h "$FTP_USER:$FTP_USER" "$home"
  find "$home" -type d -exec chmod 755 {} +
}

# ---------------------------------------------------------------- certificates

# Makes the throw-away CA and the test certificates in TLS_DIR (see the top of
# this file). The CA signs with `openssl ca`, which can date a certificate
# into the past, as the expired one needs. On failure, TLS_ERR says why and
# there is no TLS_DIR.
TLS_ERR=
make_certs() {
  local t=$RUN/tls.new db cnf k p
  [[ -n $RUN && -n $TLS_DIR ]] || { TLS_ERR="internal error: no run folder"; return 1; }
  rm -rf "$TLS_DIR" "$t"
  command -v openssl >/dev/null || apt_install openssl || { TLS_ERR="cannot install openssl"; return 1; }
  db=$t/ca-db; cnf=$db/ca.cnf
  mkdir -p "$db/new"
  : >"$db/index.txt"
  cat >"$cnf" <<END_OF_CA_CONFIG
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = $db
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none
email_in_dn = no
[ policy_any ]
organizationName = optional
commonName = supplied
[ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused
[ ext_ca ]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ ext_localhost ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1
[ ext_wrongname ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:wrong.example
[ ext_selfsigned ]
basicConstraints = critical,CA:true
keyUsage = critical,digitalSignature,keyEncipherment,keyCertSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1
END_OF_CA_CONFIG
  # The keys all at once: RSA key generation takes the longest.
  local pids=() failed=0
  for k in ca server wrongname expired selfsigned selfsigned2; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$t/$k.key" 2>>"$db/openssl.log" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  (( failed == 0 )) || { TLS_ERR="openssl genpkey failed: $(tail -n 3 "$db/openssl.log" | tr '\n' ' ')"; return 1; }

  local ca=(-cert "$t/ca.pem" -keyfile "$t/ca.key")
  if ! { sign_cert "$t" ca '/O=Tarnwick tests/CN=Tarnwick throw-away test CA' '-2 days' '+1 year' ext_ca \
           -selfsign -keyfile "$t/ca.key" &&
         sign_cert "$t" server /CN=localhost '-1 day' '+29 days' ext_localhost "${ca[@]}" &&
         sign_cert "$t" wrongname /CN=wrong.example '-1 day' '+29 days' ext_wrongname "${ca[@]}" &&
         sign_cert "$t" expired /CN=localhost '-60 days' '-30 days' ext_localhost "${ca[@]}" &&
         sign_cert "$t" selfsigned /CN=localhost '-1 day' '+29 days' ext_selfsigned -selfsign -keyfile "$t/selfsigned.key" &&
         sign_cert "$t" selfsigned2 /CN=localhost '-1 day' '+29 days' ext_selfsigned -selfsign -keyfile "$t/selfsigned2.key"; }
  then
    TLS_ERR="openssl could not make the test certificates: $(grep -v '^Using configuration' "$db/openssl.log" | tail -n 3 | tr '\n' ' ')"
    return 1
  fi
  # The server certificate must check out against the CA, or nothing will.
  openssl verify -CAfile "$t/ca.pem" "$t/server.pem" >/dev/null 2>>"$db/openssl.log" ||
    { TLS_ERR="server.pem does not verify against ca.pem"; return 1; }
  rm -rf "$db"
  chmod 755 "$t"
  for k in ca server wrongname expired selfsigned selfsigned2; do chmod 644 "$t/$k.pem" "$t/$k.key"; done
  mv "$t" "$TLS_DIR"
}

# sign_cert DIR NAME SUBJECT FROM UNTIL EXTENSIONS [SIGNER...]: makes
# DIR/NAME.pem for DIR/NAME.key with the CA configuration in DIR/ca-db.
sign_cert() {
  local dir=$1 name=$2 subject=$3 from until
  from=$(date -u -d "$4" +%Y%m%d%H%M%SZ) && until=$(date -u -d "$5" +%Y%m%d%H%M%SZ) || return 1
  openssl req -new -config "$dir/ca-db/ca.cnf" -key "$dir/$name.key" -subj "$subject" \
      -out "$dir/ca-db/$name.csr" 2>>"$dir/ca-db/openssl.log" &&
    openssl ca -batch -notext -rand_serial -config "$dir/ca-db/ca.cnf" -in "$dir/ca-db/$name.csr" \
      -out "$dir/$name.pem" -startdate "$from" -enddate "$until" -extensions "$6" "${@:7}" \
      2>>"$dir/ca-db/openssl.log"
}

# ---------------------------------------------------------------- processes

# Succeeds if server S greets with a 220, and prints the greeting's first
# line. A TLS server must also complete a TLS handshake whose certificate
# checks out against the test CA for the server's address: after AUTH TLS
# (explicit), or before the greeting (implicit). Every step has a time limit.
greeting() {
  local s=$1 host port mode line
  host=$(host_of "$s"); port=$(port_of "$s"); mode=$(tls_of "$s")
  if [[ $mode != none ]]; then
    timeout 8 /usr/bin/python3 -I -S -c "$TLS_PROBE" "$mode" "$host" "$port" "$TLS_DIR/ca.pem" 2>/dev/null
    return
  fi
  # shellcheck disable=SC2016 # expanded by the inner shell
  line=$(timeout 3 bash -c '
      exec 3<>"/dev/tcp/$0/$1" || exit 1
      IFS= read -r line <&3 || exit 1
      printf "QUIT\r\n" >&3
      printf "%s" "$line"' "$host" "$port" 2>/dev/null) || return 1
  line=${line%$'\r'}
  [[ $line == 220* ]] && printf '%s\n' "$line"
}

# The TLS half of `greeting`: MODE HOST PORT CAFILE. Prints the greeting's
# first line and the TLS version; exits 1 on any failure.
# shellcheck disable=SC2016 # Python, not shell
TLS_PROBE='
import socket, ssl, sys

mode, host, port, cafile = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def reply(f):
    """A whole reply (multi-line ones too): its first and its last line."""
    first = line = f.readline(2048).decode("latin-1").rstrip("\r\n")
    if len(line) >= 4 and line[3] == "-":
        while not (line[:3] == first[:3] and line[3:4] == " "):
            raw = f.readline(2048)
            if not raw:
                raise EOFError("connection closed within a reply")
            line = raw.decode("latin-1").rstrip("\r\n")
    return first, line

context = ssl.create_default_context(cafile=cafile)
sock = socket.create_connection((host, port), timeout=3)
try:
    if mode == "implicit":
        sock = context.wrap_socket(sock, server_hostname=host)
    f = sock.makefile("rb")
    greeting, _ = reply(f)
    if not greeting.startswith("220"):
        sys.exit(1)
    if mode == "explicit":
        sock.sendall(b"AUTH TLS\r\n")
        _, last = reply(f)
        if not last.startswith("234"):
            sys.exit(1)
        f.close()
        sock = context.wrap_socket(sock, server_hostname=host)
        f = sock.makefile("rb")
    sock.sendall(b"QUIT\r\n")
    try:
        reply(f)
    except (OSError, EOFError):
        pass
    print(greeting, "[" + str(sock.version()) + "]")
finally:
    sock.close()
'

# shellcheck disable=SC2016 # expanded by the inner shell
port_busy() { timeout 2 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$(host_of "$1")" "$(port_of "$1")" 2>/dev/null; }

# Starts CMD... for server S in its own session, logging to S.log, and
# records "pid starttime" in S.pid.
launch() {
  local s=$1; shift
  # fd 9 is the lock; the server must not inherit it. vsftpd writes why it
  # cannot start to its standard input (the client's socket under inetd), so
  # its standard input is its log, which it leaves empty otherwise.
  if [[ $(program_of "$s") == vsftpd ]]; then
    # shellcheck disable=SC2094 # vsftpd only writes to it
    (cd "$RUN" && exec setsid "$@" 0<>"$RUN/$s.log" >>"$RUN/$s.log" 2>&1 9>&-) &
  else
    (cd "$RUN" && exec setsid "$@" </dev/null >>"$RUN/$s.log" 2>&1 9>&-) &
  fi
  # The subshell execs setsid, which execs the server without forking (the
  # subshell is no process group leader), so $! is the server's pid.
  record_pid "$s" $!
}

# ---------------------------------------------------------------- configurations

start_vsftpd() { run_vsftpd vsftpd; }
start_vsftpd-tls() { run_vsftpd vsftpd-tls; }
start_vsftpd-implicit() { run_vsftpd vsftpd-implicit; }
start_vsftpd-v6() { run_vsftpd vsftpd-v6; }

# vsftpd as server S, with its own configuration file and logs.
run_vsftpd() {
  local s=$1 port pasv host mode conf=$RUN/$1.conf
  port=$(port_of "$s"); pasv=$(pasv_of "$s"); host=$(host_of "$s"); mode=$(tls_of "$s")
  mkdir -p "$RUN/vsftpd-empty"; chmod 755 "$RUN/vsftpd-empty"
  {
    echo "# Generated by tests/support/ftp-servers.sh; rewritten by every start."
    if [[ $host == "$HOST6" ]]; then
      printf '%s\n' listen=NO listen_ipv6=YES "listen_address6=$host"
    else
      printf '%s\n' listen=YES listen_ipv6=NO "listen_address=$host"
    fi
    cat <<END_OF_VSFTPD_CONFIG
listen_port=$port
background=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
tcp_wrappers=NO
pam_service_name=vsftpd
secure_chroot_dir=$RUN/vsftpd-empty
nopriv_user=nobody
max_clients=100
max_per_ip=100
# Anonymous: read-only on the fixture tree, which ftp cannot write.
anonymous_enable=YES
ftp_username=ftp
anon_root=$ANON
anon_upload_enable=NO
anon_mkdir_write_enable=NO
anon_other_write_enable=NO
# The test account: read-write, chrooted into its home.
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
userlist_enable=NO
# Data connections on loopback.
pasv_enable=YES
END_OF_VSFTPD_CONFIG
    # PASV replies can only name an IPv4 address; on ::1 clients use EPSV.
    [[ $host == "$HOST6" ]] || echo "pasv_address=$host"
    cat <<END_OF_VSFTPD_CONFIG
pasv_min_port=${pasv%-*}
pasv_max_port=${pasv#*-}
port_enable=YES
connect_from_port_20=NO
# Logging.
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$RUN/$s.xfer.log
END_OF_VSFTPD_CONFIG
    if [[ $mode != none ]]; then
      cat <<END_OF_VSFTPD_CONFIG
# TLS as the client asks for it: plain log-ons stay allowed, and each data
# connection is protected or not as PROT says.
ssl_enable=YES
allow_anon_ssl=YES
force_local_logins_ssl=NO
force_local_data_ssl=NO
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
# This vsftpd can turn off SSL 2, SSL 3 and TLS 1.0 only (it has no
# ssl_tlsv1_2); OpenSSL 3 allows no TLS 1.1 at its default security level,
# which leaves TLS 1.2 and 1.3.
ssl_sslv2=NO
ssl_sslv3=NO
ssl_tlsv1=NO
ssl_ciphers=HIGH
rsa_cert_file=$TLS_DIR/server.pem
rsa_private_key_file=$TLS_DIR/server.key
ssl_request_cert=NO
# A protected data connection must resume the control connection's TLS
# session (the default, written out as the tests rely on it).
require_ssl_reuse=YES
debug_ssl=YES
END_OF_VSFTPD_CONFIG
      [[ $mode == implicit ]] && echo "implicit_ssl=YES"
    fi
  } >"$conf"
  launch "$s" "$(bin_of "$s")" "$conf"
}

start_pure-ftpd() { run_pure_ftpd pure-ftpd; }
start_pure-ftpd-tls() { run_pure_ftpd pure-ftpd-tls; }
start_pure-ftpd-v6() { run_pure_ftpd pure-ftpd-v6; }

# pure-ftpd as server S.
run_pure_ftpd() {
  local s=$1 port pasv host
  port=$(port_of "$s"); pasv=$(pasv_of "$s"); host=$(host_of "$s")
  [[ -z $FTP_HOME_WRONG ]] || { echo "$FTP_HOME_WRONG"; return 1; }
  # pure-ftpd takes its settings as options: -S bind address,port; -4 IPv4
  # only; -p passive ports; -P address in PASV replies; -l the test
  # account's database; -A chroot everyone; -u 1: no root log-on; -i anonymous users cannot upload; -H no name look-ups; -c/-C
  # client limits (pure-ftpd lowers -c to half the passive ports); -g pid file; -O transfer log; -d verbose (syslog).
  # -Y 1: TLS when the client asks for it; -2 certificate,key; -f the
  # syslog facility, which tells the pure-ftpd servers' lines apart.
  # Anonymous users get the ftp user's home, the fixture tree.
  # The test account is a virtual user mapped onto the system account, with
  # the system account's password hash: "-l unix" would refuse the account,
  # as pure-ftpd wants a shell from /etc/shells and the account has none on
  # purpose. (pure-pw's own hashes cost seconds per log-on.)
  local hash uid gid
  hash=$(getent shadow "$FTP_USER" | cut -d: -f2)
  uid=$(id -u "$FTP_USER"); gid=$(id -g "$FTP_USER")
  [[ $hash == \$* ]] || { echo "no password hash for $FTP_USER"; return 1; }
  rm -f "$RUN/$s.passwd" "$RUN/$s.pdb"
  (umask 077 && printf '%s:%s:%s:%s::%s/./::::::::::::\n' "$FTP_USER" "$hash" "$uid" "$gid" \
    "$HOMES/$FTP_USER" >"$RUN/$s.passwd")
  "$PKGS/pure-ftpd/usr/bin/pure-pw" mkdb "$RUN/$s.pdb" -f "$RUN/$s.passwd" >/dev/null ||
    { echo "pure-pw could not make the user database"; return 1; }
  local opts=(-S "$host,$port")
  [[ $host == "$HOST6" ]] || opts+=(-4)
  opts+=(-p "${pasv%-*}:${pasv#*-}")
  # PASV replies can only name an IPv4 address; on ::1 clients use EPSV.
  [[ $host == "$HOST6" ]] || opts+=(-P "$host")
  opts+=(
    -l "puredb:$RUN/$s.pdb" -A -u 1 -i -H
    -c 100 -C 100 -g "$RUN/$s.server.pid" -O "clf:$RUN/$s.xfer.log" -d
  )
  [[ $(tls_of "$s") == none ]] || opts+=(-Y 1 -2 "$TLS_DIR/server.pem,$TLS_DIR/server.key")
  [[ -z $(facility_of "$s") ]] || opts+=(-f "$(facility_of "$s")")
  printf '%q ' "$(bin_of "$s")" "${opts[@]}" >"$RUN/$s.cmdline"; echo >>"$RUN/$s.cmdline"
  launch "$s" "$(bin_of "$s")" "${opts[@]}"
}

start_proftpd() { run_proftpd proftpd; }
start_proftpd-tls() { run_proftpd proftpd-tls; }

# proftpd as server S.
run_proftpd() {
  local s=$1 port pasv host conf=$RUN/$1.conf
  port=$(port_of "$s"); pasv=$(pasv_of "$s"); host=$(host_of "$s")
  {
    echo "# Generated by tests/support/ftp-servers.sh; rewritten by every start."
    if [[ $(tls_of "$s") != none ]]; then
      cat <<END_OF_PROFTPD_CONFIG
ModulePath              $(dirname "$(proftpd_tls_module)")
LoadModule              mod_tls.c
END_OF_PROFTPD_CONFIG
    fi
    cat <<END_OF_PROFTPD_CONFIG
ServerName              "Tarnwick test $s"
ServerType              standalone
DefaultServer           on
DefaultAddress          $host
SocketBindTight         on
UseIPv6                 off
Port                    $port
PassivePorts            ${pasv%-*} ${pasv#*-}
User                    nobody
Group                   nogroup
Umask                   022 022
MaxInstances            100
PidFile                 $RUN/$s.server.pid
ScoreboardFile          $RUN/$s.scoreboard
SystemLog               $RUN/$s.system.log
TransferLog             $RUN/$s.xfer.log
WtmpLog                 off
UseReverseDNS           off
UseFtpUsers             off
DelayEngine             off
ControlsEngine          off
AuthOrder               mod_auth_unix.c
AuthPAM                 off
RequireValidShell       off
DefaultRoot             ~
ShowSymlinks            on
AllowOverwrite          on
AllowStoreRestart       on
AllowRetrieveRestart    on
TimeoutIdle             600
# Every command received, before log-on too (PASS shows as "PASS (hidden)").
LogFormat               commands "%t %a \"%r\" %s"
ExtendedLog             $RUN/$s.commands.log ALL commands
END_OF_PROFTPD_CONFIG
    if [[ $(tls_of "$s") != none ]]; then
      cat <<END_OF_PROFTPD_CONFIG
# TLS as the client asks for it: plain log-ons stay allowed, and each data
# connection is protected or not as PROT says. A protected data connection
# must resume the control connection's TLS session (mod_tls's default).
TLSEngine               on
TLSLog                  $RUN/$s.tls.log
TLSProtocol             TLSv1.2 TLSv1.3
TLSRequired             off
TLSRSACertificateFile   $TLS_DIR/server.pem
TLSRSACertificateKeyFile $TLS_DIR/server.key
TLSVerifyClient         off
END_OF_PROFTPD_CONFIG
    fi
    cat <<END_OF_PROFTPD_CONFIG

<Anonymous $ANON>
  User                  ftp
  Group                 nogroup
  UserAlias             anonymous ftp
  RequireValidShell     off
  MaxClients            100
  <Limit WRITE>
    DenyAll
  </Limit>
</Anonymous>
END_OF_PROFTPD_CONFIG
  } >"$conf"
  launch "$s" "$(bin_of "$s")" -n -c "$conf"
}

start_pyftpdlib() { run_pyftpdlib pyftpdlib; }
start_pyftpdlib-tls() { run_pyftpdlib pyftpdlib-tls; }

# pyftpdlib as server S.
run_pyftpdlib() {
  local s=$1 port pasv host tls=()
  port=$(port_of "$s"); pasv=$(pasv_of "$s"); host=$(host_of "$s")
  [[ $(tls_of "$s") == none ]] || tls=(--tls-cert "$TLS_DIR/server.pem" --tls-key "$TLS_DIR/server.key")
  # Runs as the test account, from a copy that account can read. The copy is
  # left alone when it is current: a server started just before may not
  # have read it yet.
  cmp -s "$SCRIPT_DIR/pyftpd_server.py" "$RUN/pyftpd_server.py" ||
    install -m 644 "$SCRIPT_DIR/pyftpd_server.py" "$RUN/pyftpd_server.py"
  TARN_FTP_PASS=$FTP_PASS launch "$s" setpriv --reuid="$FTP_USER" --regid="$FTP_USER" --init-groups \
    /usr/bin/python3 "$RUN/pyftpd_server.py" --address "$host" --port "$port" \
    --passive-ports "$pasv" --anon-root "$ANON" --user "$FTP_USER" \
    --password-env TARN_FTP_PASS --home "$HOMES/$FTP_USER" "${tls[@]}"
}

# ---------------------------------------------------------------- pure-ftpd's log

# pure-ftpd logs only through syslog(3), that is to /dev/log. Where the
# machine has no /dev/log (containers), a receiver of this script's own takes
# its place while the servers run: /dev/log becomes a link to
# $RUN/syslog.sock, and the receiver writes each pure-ftpd server's lines to
# $RUN/NAME.syslog, telling them apart by syslog facility (other programs'
# lines go to $RUN/other.syslog). A machine with a logger of its own keeps it.

# The syslog facility of a pure-ftpd server: its -f option, or nothing for
# pure-ftpd's default, ftp.
facility_of() { case $1 in pure-ftpd-tls) echo local1 ;; pure-ftpd-v6) echo local2 ;; esac; }
# Facility numbers of the names above (ftp 11, local1 17, local2 18) and the servers.
readonly SYSLOG_MAP=("11=pure-ftpd" "17=pure-ftpd-tls" "18=pure-ftpd-v6")

# Succeeds when /dev/log is the link to this script's receiver.
syslog_link_ours() { [[ -L /dev/log && $(readlink /dev/log) == "$RUN/syslog.sock" ]]; }

# Starts the receiver unless the machine has a /dev/log. Succeeds when the
# receiver is up.
start_syslog_sink() {
  local i
  syslog_link_ours && rm -f /dev/log        # left over from a run that was killed
  [[ -e /dev/log || -L /dev/log ]] && return 1
  [[ -d /dev && -w /dev ]] || return 1
  rm -f "$RUN/syslog.sock"
  : >"$RUN/syslog-sink.log"
  launch syslog-sink /usr/bin/python3 -I -S -c "$SYSLOG_SINK" "$RUN/syslog.sock" "$RUN" "${SYSLOG_MAP[@]}"
  for (( i = 0; i < 50; i++ )); do [[ -S $RUN/syslog.sock ]] && break; sleep 0.1; done
  if [[ ! -S $RUN/syslog.sock ]] || ! ours_alive syslog-sink; then
    stop_servers syslog-sink >/dev/null
    return 1
  fi
  ln -s "$RUN/syslog.sock" /dev/log || { stop_servers syslog-sink >/dev/null; return 1; }
}

stop_syslog_sink() {
  syslog_link_ours && rm -f /dev/log
  stop_servers syslog-sink >/dev/null
  rm -f "$RUN/syslog.sock"
}

# The receiver: SOCKET FOLDER FACILITY=NAME...
SYSLOG_SINK='
import os, socket, sys

path, folder = sys.argv[1], sys.argv[2]
files = {}
for pair in sys.argv[3:]:
    number, name = pair.split("=", 1)
    files[int(number)] = open(os.path.join(folder, name + ".syslog"), "a", buffering=1,
                              encoding="utf-8", errors="replace")
other = None
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
os.chmod(path, 0o666)
while True:
    text = sock.recv(65536).decode("utf-8", "replace").rstrip("\0\n")
    facility = None
    if text.startswith("<") and ">" in text[:6]:
        priority, text = text[1:].split(">", 1)
        if priority.isdigit():
            facility = int(priority) >> 3
    out = files.get(facility)
    if out is None:
        if other is None:
            other = open(os.path.join(folder, "other.syslog"), "a", buffering=1,
                         encoding="utf-8", errors="replace")
        out = other
    out.write(text + "\n")
'

# ---------------------------------------------------------------- commands

# The file holding the commands server S received, or nothing.
command_log_of() {
  case $(program_of "$1") in
    vsftpd) echo "$RUN/$1.xfer.log" ;;
    proftpd) echo "$RUN/$1.commands.log" ;;
    pure-ftpd) (( SINK_UP )) && echo "$RUN/$1.syslog" ;;
  esac
  return 0
}

# Comma-separated: those of the names after the first argument that are in
# the group named by it (plain, tls or ipv6).
only() {
  local group=$1 s out=()
  shift
  for s in "$@"; do
    case $group in
      plain) [[ $(tls_of "$s") == none && $(host_of "$s") == "$HOST" ]] ;;
      tls) [[ $(tls_of "$s") != none ]] ;;
      ipv6) [[ $(host_of "$s") == "$HOST6" ]] ;;
    esac && out+=("$s")
  done
  (IFS=,; printf '%s' "${out[*]}")
}

# write_env BIG UP FAILED SKIPPED: the three lists as space-separated names.
write_env() {
  local big=$1 up=() s k f
  read -r -a up <<<"$2"
  {
    echo "# Written by tests/support/ftp-servers.sh start; lists only servers that are up."
    echo "TARN_FTP_HOST=$HOST"
    echo "TARN_FTP_HOST6=$HOST6"
    echo "TARN_FTP_USER=$FTP_USER"
    echo "TARN_FTP_PASS=$FTP_PASS"
    echo "TARN_FTP_ANON_USER=anonymous"
    echo "TARN_FTP_ANON_PASS=tarnwick@localhost"
    echo "TARN_FTP_ROOT=$ROOT"
    echo "TARN_FTP_FIXTURE=$ANON"
    echo "TARN_FTP_HOME=$HOMES/$FTP_USER"
    echo "TARN_FTP_BIG=$big"
    [[ -f $TLS_DIR/ca.pem ]] && echo "TARN_FTP_TLS_DIR=$TLS_DIR"
    echo "TARN_FTP_SERVERS_UP=$(only plain "${up[@]}")"
    echo "TARN_FTP_TLS_SERVERS_UP=$(only tls "${up[@]}")"
    echo "TARN_FTP_IPV6_SERVERS_UP=$(only ipv6 "${up[@]}")"
    echo "TARN_FTP_SERVERS_FAILED=${3// /,}"
    echo "TARN_FTP_SERVERS_SKIPPED=${4// /,}"
    for s in "${up[@]}"; do
      k=$(key_of "$s")
      echo "TARN_FTP_${k}_PORT=$(port_of "$s")"
      echo "TARN_FTP_${k}_PASV=$(pasv_of "$s")"
      echo "TARN_FTP_${k}_HOST=$(host_of "$s")"
      echo "TARN_FTP_${k}_TLS=$(tls_of "$s")"
      f=$(command_log_of "$s")
      [[ -z $f ]] || echo "TARN_FTP_${k}_COMMAND_LOG=$f"
    done
  } >"$ENV_FILE.tmp"
  mv "$ENV_FILE.tmp" "$ENV_FILE"
}

cmd_stop() {
  stop_servers "${ALL_SERVERS[@]}"
  stop_syslog_sink
  rm -f "$ENV_FILE"
}

# Succeeds when the loopback interface has ::1.
has_ipv6_loopback() {
  grep -Eq '^0{31}1 [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ +lo$' /proc/net/if_inet6 2>/dev/null
}

SINK_UP=0
cmd_start() {
  local big=${TARN_FTP_BIG:-0} wanted=() s
  while (( $# )); do
    case $1 in
      --big) big=1 ;;
      *)
        [[ " ${ALL_SERVERS[*]} " == *" $1 "* ]] || die "start: unknown server or option '$1'"
        wanted+=("$1") ;;
    esac
    shift
  done
  [[ $big == 1 ]] || big=0
  if (( ${#wanted[@]} == 0 )); then
    read -r -a wanted <<<"${TARN_FTP_SERVERS:-${ALL_SERVERS[*]}}"
    for s in "${wanted[@]}"; do
      [[ " ${ALL_SERVERS[*]} " == *" $s "* ]] || die "TARN_FTP_SERVERS: unknown server '$s'"
    done
  fi

  cmd_stop >/dev/null
  apt_install python3 passwd util-linux procps coreutils || die "cannot install the basic tools"

  # The ::1 servers are left out, not failed, where there is no ::1.
  local skipped=() chosen=()
  for s in "${wanted[@]}"; do
    if [[ $(host_of "$s") == "$HOST6" ]] && ! has_ipv6_loopback; then
      skipped+=("$s")
      warn "$s skipped: the loopback interface has no ::1"
    else
      chosen+=("$s")
    fi
  done
  wanted=("${chosen[@]}")

  # Install every wanted server first, so a failure leaves the others alone.
  declare -A reason=()
  local why
  for s in "${wanted[@]}"; do
    INSTALL_ERR=
    install_server "$s" || reason[$s]=${INSTALL_ERR:-installation failed}
  done
  # pyftpdlib brings Debian's python3, which the fixture generator needs.
  [[ -x /usr/bin/python3 ]] || apt_install python3 || die "cannot install python3"

  ensure_accounts
  build_fixture "$big"
  TLS_ERR=
  make_certs || warn "no test certificates: $TLS_ERR"

  # pure-ftpd's lines of the last run must not pass for this run's.
  rm -f "$RUN"/*.syslog
  SINK_UP=0
  for s in "${wanted[@]}"; do
    if [[ $(program_of "$s") == pure-ftpd ]]; then
      start_syslog_sink && SINK_UP=1
      break
    fi
  done

  local started=()
  for s in "${wanted[@]}"; do
    [[ -z ${reason[$s]:-} ]] || continue
    : >"$RUN/$s.log"
    # The last run's records must not pass for this run's.
    rm -f "$RUN/$s.xfer.log" "$RUN/$s.commands.log" "$RUN/$s.tls.log" "$RUN/$s.system.log"
    if [[ $(tls_of "$s") != none && ! -f $TLS_DIR/server.pem ]]; then
      reason[$s]="no test certificates: $TLS_ERR"
      continue
    fi
    if port_busy "$s"; then
      reason[$s]="port $(port_of "$s") is already in use by a process this script did not start"
      continue
    fi
    if ! why=$("start_$s" 2>&1); then
      reason[$s]=${why:-could not be launched}
      stop_servers "$s" >/dev/null
      continue
    fi
    started+=("$s")
  done

  # Wait for the greetings, each bounded by START_TIMEOUT (plus one probe).
  local up=() failed=() pid line deadline
  for s in "${started[@]}"; do
    line=
    read -r pid _ <"$RUN/$s.pid"
    deadline=$(( SECONDS + START_TIMEOUT ))
    while (( SECONDS < deadline )); do
      if ! ours_alive "$s"; then reason[$s]="exited during start"; break; fi
      if line=$(greeting "$s"); then break; fi
      line=
      sleep 0.1
    done
    if [[ -n $line ]]; then
      up+=("$s")
      printf '%-15s up  %s  passive %s  pid %s  %s\n' "$s" "$(address_of "$s")" "$(pasv_of "$s")" "$pid" "$line"
    else
      [[ -n ${reason[$s]:-} ]] || reason[$s]="no 220 greeting within ${START_TIMEOUT} s"
      stop_servers "$s" >/dev/null
    fi
  done
  for s in "${wanted[@]}"; do
    [[ -n ${reason[$s]:-} ]] || continue
    failed+=("$s")
    warn "$s FAILED: ${reason[$s]} (log: $RUN/$s.log)"
    [[ -s $RUN/$s.log ]] && tail -n 5 "$RUN/$s.log" | sed 's/^/    /' >&2
  done
  # Without pure-ftpd, pure-ftpd's log receiver has nothing to do.
  if (( SINK_UP )) && [[ -z $(for s in "${up[@]}"; do [[ $(program_of "$s") == pure-ftpd ]] && echo "$s"; done) ]]; then
    stop_syslog_sink
    SINK_UP=0
  fi

  write_env "$big" "${up[*]}" "${failed[*]}" "${skipped[*]}"
  say "status file: $ENV_FILE"
  (( ${#up[@]} )) || { warn "no server is up"; return 1; }
  (( ${#failed[@]} == 0 )) || return 2
  return 0
}

# HOST:PORT, with IPv6 addresses in brackets.
address_of() {
  local host
  host=$(host_of "$1")
  [[ $host == *:* ]] && host="[$host]"
  printf '%s:%s' "$host" "$(port_of "$1")"
}

cmd_status() {
  local s rc=0 listed='' key
  if [[ -r $ENV_FILE ]]; then
    for key in TARN_FTP_SERVERS_UP TARN_FTP_TLS_SERVERS_UP TARN_FTP_IPV6_SERVERS_UP; do
      listed+=,$(sed -n "s/^$key=//p" "$ENV_FILE")
    done
  fi
  for s in "${ALL_SERVERS[@]}"; do
    if ours_alive "$s"; then
      local pid line
      read -r pid _ <"$RUN/$s.pid"
      if line=$(greeting "$s"); then
        printf '%-15s up      %s  pid %s  %s\n' "$s" "$(address_of "$s")" "$pid" "$line"
        continue
      fi
      printf '%-15s running (pid %s) but gives no 220 greeting on %s\n' "$s" "$pid" "$(address_of "$s")"
    else
      printf '%-15s down\n' "$s"
    fi
    [[ "$listed," == *",$s,"* ]] && rc=1
  done
  [[ -n ${listed//,/} ]] || rc=1
  return "$rc"
}

cmd_env() {
  [[ -r $ENV_FILE ]] || { warn "no servers started ($ENV_FILE is missing)"; return 1; }
  grep -v '^#' "$ENV_FILE" | sed 's/^/export /'
}

# run [START-ARGS] -- COMMAND...: starts the servers, runs COMMAND as the
# calling user with servers.env in its environment, stops the servers (also
# when COMMAND fails or is interrupted), and exits with COMMAND's status.
# It refuses to run COMMAND unless every requested server is up, so a test
# run never passes by leaving a server out; TARN_FTP_ALLOW_PARTIAL=1 lets it
# go on with the servers that did start.
cmd_run() {
  local start_args=() rc=0 self=$SCRIPT_DIR/ftp-servers.sh
  while (( $# )) && [[ $1 != -- ]]; do start_args+=("$1"); shift; done
  [[ ${1:-} == -- ]] && shift
  (( $# )) || die "usage: $0 run [--big] [SERVER...] -- COMMAND [ARGS...]"
  # shellcheck disable=SC2064 # the path is fixed now, the locals are gone then
  # Quiet, so that COMMAND's closing lines stay the last ones printed.
  trap "bash $(printf '%q' "$self") stop >/dev/null || true" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  bash "$self" start "${start_args[@]}" || rc=$?
  if (( rc == 2 )) && [[ ${TARN_FTP_ALLOW_PARTIAL:-0} == 1 ]]; then
    warn "going on without the servers that failed (TARN_FTP_ALLOW_PARTIAL=1)"
    rc=0
  fi
  (( rc == 0 )) || die "the servers did not all start (start exited with $rc); not running $1"
  set -a
  # shellcheck source=/dev/null
  . "$ENV_FILE"
  set +a
  "$@" || rc=$?
  return "$rc"
}

main() {
  local cmd=${1:-}
  [[ $# -gt 0 ]] && shift
  case $cmd in
    start|stop|status|env|run) ;;
    *) die "usage: $0 start [--big] [SERVER...] | stop | status | env | run [START-ARGS] -- COMMAND... (SERVER: ${ALL_SERVERS[*]})" ;;
  esac
  check_settings
  set_paths
  if [[ $cmd == env ]]; then cmd_env; return; fi
  if [[ $cmd == run ]]; then cmd_run "$@"; return; fi
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || die "must run as root"
    local keep=TARN_FTP_ROOT,TARN_FTP_USER,TARN_FTP_PASS,TARN_FTP_BIG,TARN_FTP_SERVERS,TARN_FTP_START_TIMEOUT,TARN_FTP_ADOPT_FTP_USER s
    for s in "${ALL_SERVERS[@]}"; do keep+=",TARN_FTP_$(key_of "$s")_PORT,TARN_FTP_$(key_of "$s")_PASV"; done
    exec sudo -n --preserve-env="$keep" \
      bash "$SCRIPT_DIR/ftp-servers.sh" "$cmd" "$@"
  fi
  claim_root
  # One start, stop or status at a time (parallel test programs may call us).
  exec 9>"$ROOT/.lock"
  flock -w 120 9 || die "another ftp-servers.sh run holds $ROOT/.lock"
  "cmd_$cmd" "$@"
}

main "$@"
