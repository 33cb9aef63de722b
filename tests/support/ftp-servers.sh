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
# SERVER is any of vsftpd, pure-ftpd, proftpd, pyftpdlib (default: all four,
# or the space-separated list in TARN_FTP_SERVERS). Runs as root (re-runs
# itself through `sudo -n` otherwise); needs no terminal and no standard input.
#
# Installing. Debian's vsftpd, pure-ftpd and proftpd packages conflict (each
# provides ftp-server), so the script never installs them: it fetches them with
# `apt-get download`, unpacks them with `dpkg-deb -x` under
# $TARN_FTP_ROOT/pkgs/, and installs with apt-get only the libraries they link
# against, plus python3-pyftpdlib. An unpacked server is reused on later runs.
#
# Servers, all on 127.0.0.1 (every port can be overridden by the variable named):
#   vsftpd     control 2121 TARN_FTP_VSFTPD_PORT     passive 40000-40099 TARN_FTP_VSFTPD_PASV
#   pure-ftpd  control 2122 TARN_FTP_PUREFTPD_PORT   passive 40100-40199 TARN_FTP_PUREFTPD_PASV
#   proftpd    control 2123 TARN_FTP_PROFTPD_PORT    passive 40200-40299 TARN_FTP_PROFTPD_PASV
#   pyftpdlib  control 2124 TARN_FTP_PYFTPDLIB_PORT  passive 40300-40399 TARN_FTP_PYFTPDLIB_PASV
# Active mode (PORT/EPRT to 127.0.0.1) works on every one of them. Each server
# takes up to 100 clients at once, except pure-ftpd: half its passive ports (50).
#
# Accounts, the same on every server:
#   anonymous  user "anonymous" or "ftp", any password; read-only; its root "/"
#              is the fixture tree $TARN_FTP_ROOT/anon
#   test       user "tarntest", password "tarnpass" (TARN_FTP_USER,
#              TARN_FTP_PASS), a real system user with no login shell; its root
#              "/" (chrooted) is $TARN_FTP_ROOT/home/tarntest, a writable copy
#              of the fixture tree plus an empty incoming/, made afresh by
#              every `start`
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
# Status file. `start` writes $TARN_FTP_ROOT/run/servers.env: KEY=VALUE lines,
# no quoting, comment lines start with "#". Keys: TARN_FTP_HOST, TARN_FTP_USER,
# TARN_FTP_PASS, TARN_FTP_ANON_USER, TARN_FTP_ANON_PASS, TARN_FTP_ROOT,
# TARN_FTP_FIXTURE, TARN_FTP_HOME, TARN_FTP_BIG (0 or 1), TARN_FTP_SERVERS_UP
# and TARN_FTP_SERVERS_FAILED (comma-separated names), and for each server that
# is up only: TARN_FTP_<NAME>_PORT and TARN_FTP_<NAME>_PASV (FIRST-LAST), with
# NAME one of VSFTPD, PUREFTPD, PROFTPD, PYFTPDLIB. `stop` removes the file.
#
# Exit status of `start`: 0 when every requested server is up, 2 when some are
# up and some failed (the failed ones are named on stderr and in
# TARN_FTP_SERVERS_FAILED, their logs are in $TARN_FTP_ROOT/run/), 1 when none
# is up or something else went wrong. `start` on running servers stops them and
# starts afresh (and resets the test account's home). `stop` stops only what
# this script started (pid file plus process start time), waits until it is
# gone, and is safe to call at any time. `status` exits 0 when every server
# listed as up in servers.env answers with its 220 greeting.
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

readonly ALL_SERVERS=(vsftpd pure-ftpd proftpd pyftpdlib)
readonly HOST=127.0.0.1
ROOT=${TARN_FTP_ROOT:-/var/tmp/tarnwick-ftp}
readonly FTP_USER=${TARN_FTP_USER:-tarntest}
readonly FTP_PASS=${TARN_FTP_PASS:-tarnpass}
readonly START_TIMEOUT=${TARN_FTP_START_TIMEOUT:-20}
readonly FIXTURE_TIME='2024-03-05 06:07:08 UTC'

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR

say() { printf '%s\n' "$*"; }
warn() { printf 'ftp-servers: %s\n' "$*" >&2; }
die() { warn "$*"; exit 1; }

# ---------------------------------------------------------------- settings

# Upper-case key of a server name: pure-ftpd -> PUREFTPD.
key_of() { local k=${1//-/}; printf '%s' "${k^^}"; }

default_port() {
  case $1 in vsftpd) echo 2121 ;; pure-ftpd) echo 2122 ;; proftpd) echo 2123 ;; pyftpdlib) echo 2124 ;; esac
}
default_pasv() {
  case $1 in
    vsftpd) echo 40000-40099 ;; pure-ftpd) echo 40100-40199 ;;
    proftpd) echo 40200-40299 ;; pyftpdlib) echo 40300-40399 ;;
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
  local s p r
  for s in "${ALL_SERVERS[@]}"; do
    p=$(port_of "$s"); r=$(pasv_of "$s")
    if ! [[ $p =~ ^[0-9]+$ ]] || (( p < 1024 || p > 65535 )); then
      die "$s: control port '$p' must be 1024-65535"
    fi
    if ! [[ $r =~ ^([0-9]+)-([0-9]+)$ ]] ||
       (( BASH_REMATCH[1] < 1024 || BASH_REMATCH[1] > BASH_REMATCH[2] || BASH_REMATCH[2] > 65535 )); then
      die "$s: passive range '$r' must be FIRST-LAST within 1024-65535"
    fi
  done
}

PKGS=; DEBS=; RUN=; ANON=; HOMES=; CACHE=; ENV_FILE=
set_paths() {
  PKGS=$ROOT/pkgs; DEBS=$ROOT/debs; RUN=$ROOT/run; ANON=$ROOT/anon
  HOMES=$ROOT/home; CACHE=$ROOT/cache; ENV_FILE=$RUN/servers.env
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

APT_UPDATED=0
apt_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
  done
}
apt_update_once() {
  (( APT_UPDATED )) && return 0
  DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null >&2 || return 1
  APT_UPDATED=1
}
apt_install() {
  local missing
  mapfile -t missing < <(apt_missing "$@")
  (( ${#missing[@]} )) || return 0
  say "installing ${missing[*]}"
  apt_update_once || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-confold "${missing[@]}" </dev/null >&2
}

deb_of() { case $1 in vsftpd) echo vsftpd ;; pure-ftpd) echo pure-ftpd ;; proftpd) echo proftpd-core ;; esac; }
bin_of() {
  case $1 in
    vsftpd) echo "$PKGS/vsftpd/usr/sbin/vsftpd" ;;
    pure-ftpd) echo "$PKGS/pure-ftpd/usr/sbin/pure-ftpd" ;;
    proftpd) echo "$PKGS/proftpd-core/usr/sbin/proftpd" ;;
    pyftpdlib) echo /usr/bin/python3 ;;
  esac
}

# Fetches and unpacks one server package (once) and installs the libraries it
# links against. On failure, INSTALL_ERR says why. (Not run in a subshell,
# so apt-get update runs at most once per start.)
INSTALL_ERR=
install_server() {
  local s=$1 pkg bin deb libs missing
  if [[ $s == pyftpdlib ]]; then
    apt_install python3-pyftpdlib || { INSTALL_ERR="apt-get install python3-pyftpdlib failed"; return 1; }
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { INSTALL_ERR="/usr/bin/python3 cannot import pyftpdlib"; return 1; }
    return 0
  fi
  pkg=$(deb_of "$s"); bin=$(bin_of "$s")
  if [[ ! -x $bin ]]; then
    say "fetching and unpacking $pkg"
    rm -f "$DEBS/${pkg}"_*.deb
    # apt-get download drops its privileges to _apt while fetching.
    chown _apt "$DEBS" 2>/dev/null || true
    apt_update_once || { INSTALL_ERR="apt-get update failed"; return 1; }
    (cd "$DEBS" && apt-get download -qq "$pkg" </dev/null >&2) || { INSTALL_ERR="apt-get download $pkg failed"; return 1; }
    local found=("$DEBS/${pkg}"_*.deb)
    deb=${found[0]}
    [[ -f $deb ]] || { INSTALL_ERR="apt-get download left no $pkg package"; return 1; }
    rm -rf "${PKGS:?}/$pkg" "${PKGS:?}/$pkg.tmp"
    mkdir -p "$PKGS/$pkg.tmp"
    dpkg-deb -x "$deb" "$PKGS/$pkg.tmp" || { INSTALL_ERR="dpkg-deb -x $deb failed"; return 1; }
    # Library dependencies only: the package itself would conflict with the
    # other servers. Remembered beside the unpacked tree.
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/[ |(].*//' |
      grep '^lib' | sort -u >"$PKGS/$pkg.tmp/.libdeps"
    mv "$PKGS/$pkg.tmp" "$PKGS/$pkg"
  fi
  mapfile -t libs <"$PKGS/$pkg/.libdeps"
  apt_install "${libs[@]}" || { INSTALL_ERR="apt-get install of its libraries failed"; return 1; }
  missing=$(ldd "$bin" 2>/dev/null | awk '/not found/ {print $1}' | tr '\n' ' ')
  [[ -z $missing ]] || { INSTALL_ERR="libraries still missing: $missing"; return 1; }
  return 0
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

# Writes SIZE pseudo-random bytes made from SEED to FILE.
make_bytes() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import hashlib, sys
path, size, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
with open(path, "wb") as f:
    written, counter = 0, 0
    while written < size:
        chunk = bytearray()
        while len(chunk) < 1 << 20 and written + len(chunk) < size:
            chunk += hashlib.sha256(seed + counter.to_bytes(8, "big")).digest()
            counter += 1
        chunk = chunk[: size - written]
        f.write(chunk)
        written += len(chunk)
EOF
}

build_fixture() {
  local big=$1 t=$ROOT/anon.new
  rm -rf "$t"
  mkdir -p "$t/pub/sub" "$t/pub/empty"
  printf '%s\n' \
    'Tarnwick test fixture.' \
    'This file is served by every test FTP server.' \
    'Line three.' \
    'The end.' >"$t/pub/readme.txt"
  printf 'A file whose name holds spaces.\n' >"$t/pub/file with spaces.txt"
  make_bytes "$t/pub/data-1m.bin" 1048576 tarnwick-data-1m
  make_bytes "$t/pub/sub/nested.bin" 3000 tarnwick-nested
  ln -s readme.txt "$t/pub/readme-link.txt"
  ln -s sub "$t/pub/sub-link"
  if [[ $big == 1 ]]; then
    if [[ $(stat -c %s "$CACHE/big-50m.bin" 2>/dev/null) != 52428800 ]]; then
      say "generating the 50 MiB fixture file (once)"
      make_bytes "$CACHE/big-50m.bin.tmp" 52428800 tarnwick-big-50m
      mv "$CACHE/big-50m.bin.tmp" "$CACHE/big-50m.bin"
    fi
    cp "$CACHE/big-50m.bin" "$t/pub/big-50m.bin"
  fi
  chown -R -h root:root "$t"
  find "$t" -type d -exec chmod 755 {} +
  find "$t" -type f -exec chmod 644 {} +
  find "$t" -exec touch -h -d "$FIXTURE_TIME" {} +
  (cd "$t" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | xargs -d '\n' sha256sum) >"$RUN/fixture.sha256"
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

# ---------------------------------------------------------------- processes

# Start time of a process (clock ticks since boot), or nothing.
start_time_of() { [[ -r /proc/$1/stat ]] && awk '{ sub(/^.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null; }

# Succeeds when the pid file of server S names a live process that this
# script started: same pid and same start time.
ours_alive() {
  local f=$RUN/$1.pid pid st
  [[ -r $f ]] || return 1
  read -r pid st <"$f" || return 1
  [[ $pid =~ ^[0-9]+$ && -n $st ]] || return 1
  [[ $(start_time_of "$pid") == "$st" ]] && alive "$pid"
}

# Pids of the processes started for server S: every process in the session
# the script made for it (session id = the server's pid) plus every
# descendant of the server process.
processes_of() {
  local pid=$1
  ps -e -o pid=,ppid=,sid= | awk -v root="$pid" '
    { p[NR] = $1; pp[NR] = $2; sid[NR] = $3; n = NR }
    END {
      keep[root] = 1
      for (i = 1; i <= n; i++) if (sid[i] == root) keep[p[i]] = 1
      do { added = 0
        for (i = 1; i <= n; i++) if ((pp[i] in keep) && !(p[i] in keep)) { keep[p[i]] = 1; added = 1 }
      } while (added)
      for (k in keep) print k
    }'
}

# A process that has ended but is not reaped yet (a zombie) counts as gone.
alive() {
  local st
  st=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $st && $st != Z && $st != X ]]
}
any_alive() { local p; for p in "$@"; do alive "$p" && return 0; done; return 1; }

# Pids of what is left of server S (see processes_of), from its pid file.
leftovers_of() {
  local f=$RUN/$1.pid pid st
  [[ -e $f ]] || return 0
  read -r pid st <"$f" || return 0
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  if [[ -n $st && $(start_time_of "$pid") == "$st" ]]; then
    processes_of "$pid"
  else
    # The server itself is gone; catch what is left in the session it led.
    # Session ids are not reused while the session has members.
    ps -e -o pid=,sid= | awk -v s="$pid" '$2 == s && $1 != s { print $1 }'
  fi
}

# Stops the named servers together: TERM, up to 5 s for them to end, then
# KILL. Only processes found through this script's pid files are signalled.
stop_servers() {
  local s procs=() names=() p i
  for s in "$@"; do
    [[ -e $RUN/$s.pid ]] || continue
    mapfile -t p < <(leftovers_of "$s")
    (( ${#p[@]} )) && names+=("$s")
    procs+=("${p[@]}")
  done
  if (( ${#procs[@]} )); then
    kill -TERM "${procs[@]}" 2>/dev/null || true
    for (( i = 0; i < 50; i++ )); do any_alive "${procs[@]}" || break; sleep 0.1; done
    if any_alive "${procs[@]}"; then
      kill -KILL "${procs[@]}" 2>/dev/null || true
      for (( i = 0; i < 20; i++ )); do any_alive "${procs[@]}" || break; sleep 0.1; done
    fi
    for p in "${procs[@]}"; do alive "$p" && warn "process $p did not end"; done
    say "stopped: ${names[*]}"
  fi
  for s in "$@"; do rm -f "$RUN/$s.pid" "$RUN/$s.server.pid"; done
}

# Reads the first line the server sends on PORT; succeeds if it is a 220.
greeting() {
  local port=$1 line
  # shellcheck disable=SC2016 # expanded by the inner shell
  line=$(timeout 3 bash -c '
      exec 3<>"/dev/tcp/$0/$1" || exit 1
      IFS= read -r line <&3 || exit 1
      printf "QUIT\r\n" >&3
      printf "%s" "$line"' "$HOST" "$port" 2>/dev/null) || return 1
  line=${line%$'\r'}
  [[ $line == 220* ]] && printf '%s\n' "$line"
}

# shellcheck disable=SC2016 # expanded by the inner shell
port_busy() { timeout 2 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$HOST" "$1" 2>/dev/null; }

# Starts CMD... for server S in its own session, logging to S.log, and
# records "pid starttime" in S.pid.
launch() {
  local s=$1; shift
  local pid i
  # fd 9 is the lock; the server must not inherit it.
  (cd "$RUN" && exec setsid "$@" </dev/null >>"$RUN/$s.log" 2>&1 9>&-) &
  pid=$!
  # The subshell execs setsid, which execs the server without forking (the
  # subshell is no process group leader), so $! is the server's pid.
  local st=
  for (( i = 0; i < 20; i++ )); do st=$(start_time_of "$pid") && [[ -n $st ]] && break; sleep 0.05; done
  printf '%s %s\n' "$pid" "$st" >"$RUN/$s.pid"
}

# ---------------------------------------------------------------- configurations

start_vsftpd() {
  local port pasv conf=$RUN/vsftpd.conf
  port=$(port_of vsftpd); pasv=$(pasv_of vsftpd)
  mkdir -p "$RUN/vsftpd-empty"; chmod 755 "$RUN/vsftpd-empty"
  cat >"$conf" <<EOF
# Generated by tests/support/ftp-servers.sh; rewritten by every start.
listen=YES
listen_ipv6=NO
listen_address=$HOST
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
pasv_address=$HOST
pasv_min_port=${pasv%-*}
pasv_max_port=${pasv#*-}
port_enable=YES
connect_from_port_20=NO
# Logging.
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$RUN/vsftpd.xfer.log
EOF
  launch vsftpd "$(bin_of vsftpd)" "$conf"
}

start_pure-ftpd() {
  local port pasv
  port=$(port_of pure-ftpd); pasv=$(pasv_of pure-ftpd)
  [[ -z $FTP_HOME_WRONG ]] || { echo "$FTP_HOME_WRONG"; return 1; }
  # pure-ftpd takes its settings as options: -S bind address,port; -4 IPv4
  # only; -p passive ports; -P address in PASV replies; -l the test
  # account's database; -A chroot everyone; -u 1: no root log-on; -i anonymous users cannot upload; -H no name look-ups; -c/-C
  # client limits (pure-ftpd lowers -c to half the passive ports); -g pid file; -O transfer log; -d verbose (syslog).
  # Anonymous users get the ftp user's home, the fixture tree.
  # The test account is a virtual user mapped onto the system account, with
  # the system account's password hash: "-l unix" would refuse the account,
  # as pure-ftpd wants a shell from /etc/shells and the account has none on
  # purpose. (pure-pw's own hashes cost seconds per log-on.)
  local hash uid gid
  hash=$(getent shadow "$FTP_USER" | cut -d: -f2)
  uid=$(id -u "$FTP_USER"); gid=$(id -g "$FTP_USER")
  [[ $hash == \$* ]] || { echo "no password hash for $FTP_USER"; return 1; }
  rm -f "$RUN/pure-ftpd.passwd" "$RUN/pure-ftpd.pdb"
  (umask 077 && printf '%s:%s:%s:%s::%s/./::::::::::::\n' "$FTP_USER" "$hash" "$uid" "$gid" \
    "$HOMES/$FTP_USER" >"$RUN/pure-ftpd.passwd")
  "$PKGS/pure-ftpd/usr/bin/pure-pw" mkdb "$RUN/pure-ftpd.pdb" -f "$RUN/pure-ftpd.passwd" >/dev/null ||
    { echo "pure-pw could not make the user database"; return 1; }
  local opts
  opts=(
    -S "$HOST,$port" -4 -p "${pasv%-*}:${pasv#*-}" -P "$HOST" -l "puredb:$RUN/pure-ftpd.pdb" -A -u 1 -i -H
    -c 100 -C 100 -g "$RUN/pure-ftpd.server.pid" -O "clf:$RUN/pure-ftpd.xfer.log" -d
  )
  printf '%q ' "$(bin_of pure-ftpd)" "${opts[@]}" >"$RUN/pure-ftpd.cmdline"; echo >>"$RUN/pure-ftpd.cmdline"
  launch pure-ftpd "$(bin_of pure-ftpd)" "${opts[@]}"
}

start_proftpd() {
  local port pasv conf=$RUN/proftpd.conf
  port=$(port_of proftpd); pasv=$(pasv_of proftpd)
  cat >"$conf" <<EOF
# Generated by tests/support/ftp-servers.sh; rewritten by every start.
ServerName              "Tarnwick test proftpd"
ServerType              standalone
DefaultServer           on
DefaultAddress          $HOST
SocketBindTight         on
UseIPv6                 off
Port                    $port
PassivePorts            ${pasv%-*} ${pasv#*-}
User                    nobody
Group                   nogroup
Umask                   022 022
MaxInstances            100
PidFile                 $RUN/proftpd.server.pid
ScoreboardFile          $RUN/proftpd.scoreboard
SystemLog               $RUN/proftpd.system.log
TransferLog             $RUN/proftpd.xfer.log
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
EOF
  launch proftpd "$(bin_of proftpd)" -n -c "$conf"
}

start_pyftpdlib() {
  local port pasv
  port=$(port_of pyftpdlib); pasv=$(pasv_of pyftpdlib)
  # Runs as the test account, from a copy that account can read.
  install -m 644 "$SCRIPT_DIR/pyftpd_server.py" "$RUN/pyftpd_server.py"
  TARN_FTP_PASS=$FTP_PASS launch pyftpdlib setpriv --reuid="$FTP_USER" --regid="$FTP_USER" --init-groups \
    /usr/bin/python3 "$RUN/pyftpd_server.py" --address "$HOST" --port "$port" \
    --passive-ports "$pasv" --anon-root "$ANON" --user "$FTP_USER" \
    --password-env TARN_FTP_PASS --home "$HOMES/$FTP_USER"
}

# ---------------------------------------------------------------- commands

write_env() {
  local up=$1 failed=$2 big=$3 s k
  {
    echo "# Written by tests/support/ftp-servers.sh start; lists only servers that are up."
    echo "TARN_FTP_HOST=$HOST"
    echo "TARN_FTP_USER=$FTP_USER"
    echo "TARN_FTP_PASS=$FTP_PASS"
    echo "TARN_FTP_ANON_USER=anonymous"
    echo "TARN_FTP_ANON_PASS=tarnwick@localhost"
    echo "TARN_FTP_ROOT=$ROOT"
    echo "TARN_FTP_FIXTURE=$ANON"
    echo "TARN_FTP_HOME=$HOMES/$FTP_USER"
    echo "TARN_FTP_BIG=$big"
    echo "TARN_FTP_SERVERS_UP=$up"
    echo "TARN_FTP_SERVERS_FAILED=$failed"
    for s in ${up//,/ }; do
      k=$(key_of "$s")
      echo "TARN_FTP_${k}_PORT=$(port_of "$s")"
      echo "TARN_FTP_${k}_PASV=$(pasv_of "$s")"
    done
  } >"$ENV_FILE.tmp"
  mv "$ENV_FILE.tmp" "$ENV_FILE"
}

cmd_stop() {
  stop_servers "${ALL_SERVERS[@]}"
  rm -f "$ENV_FILE"
}

cmd_start() {
  local big=${TARN_FTP_BIG:-0} wanted=() s
  while (( $# )); do
    case $1 in
      --big) big=1 ;;
      vsftpd|pure-ftpd|proftpd|pyftpdlib) wanted+=("$1") ;;
      *) die "start: unknown server or option '$1'" ;;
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

  local started=()
  for s in "${wanted[@]}"; do
    [[ -z ${reason[$s]:-} ]] || continue
    : >"$RUN/$s.log"
    if port_busy "$(port_of "$s")"; then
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

  # Wait for the greetings, each bounded by START_TIMEOUT.
  local up=() failed=() pid line i
  for s in "${started[@]}"; do
    line=
    read -r pid _ <"$RUN/$s.pid"
    for (( i = 0; i < START_TIMEOUT * 10; i++ )); do
      if ! ours_alive "$s"; then reason[$s]="exited during start"; break; fi
      if line=$(greeting "$(port_of "$s")"); then break; fi
      line=
      sleep 0.1
    done
    if [[ -n $line ]]; then
      up+=("$s")
      printf '%-10s up      %s:%s  passive %s  pid %s  %s\n' "$s" "$HOST" "$(port_of "$s")" "$(pasv_of "$s")" "$pid" "$line"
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

  local up_list failed_list
  up_list=$(IFS=,; printf '%s' "${up[*]}")
  failed_list=$(IFS=,; printf '%s' "${failed[*]}")
  write_env "$up_list" "$failed_list" "$big"
  say "status file: $ENV_FILE"
  (( ${#up[@]} )) || { warn "no server is up"; return 1; }
  (( ${#failed[@]} == 0 )) || return 2
  return 0
}

cmd_status() {
  local s up=() rc=0 listed=
  if [[ -r $ENV_FILE ]]; then
    listed=$(sed -n 's/^TARN_FTP_SERVERS_UP=//p' "$ENV_FILE")
  fi
  for s in "${ALL_SERVERS[@]}"; do
    if ours_alive "$s"; then
      local pid line
      read -r pid _ <"$RUN/$s.pid"
      if line=$(greeting "$(port_of "$s")"); then
        printf '%-10s up      %s:%s  pid %s  %s\n' "$s" "$HOST" "$(port_of "$s")" "$pid" "$line"
        continue
      fi
      printf '%-10s running (pid %s) but gives no 220 greeting on %s:%s\n' "$s" "$pid" "$HOST" "$(port_of "$s")"
    else
      printf '%-10s down\n' "$s"
    fi
    [[ ",$listed," == *",$s,"* ]] && rc=1
  done
  [[ -n $listed ]] || rc=1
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
    *) die "usage: $0 start [--big] [vsftpd|pure-ftpd|proftpd|pyftpdlib ...] | stop | status | env | run [START-ARGS] -- COMMAND..." ;;
  esac
  check_settings
  set_paths
  if [[ $cmd == env ]]; then cmd_env; return; fi
  if [[ $cmd == run ]]; then cmd_run "$@"; return; fi
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || die "must run as root"
    exec sudo -n --preserve-env=TARN_FTP_ROOT,TARN_FTP_USER,TARN_FTP_PASS,TARN_FTP_BIG,TARN_FTP_SERVERS,TARN_FTP_START_TIMEOUT,TARN_FTP_ADOPT_FTP_USER,TARN_FTP_VSFTPD_PORT,TARN_FTP_PUREFTPD_PORT,TARN_FTP_PROFTPD_PORT,TARN_FTP_PYFTPDLIB_PORT,TARN_FTP_VSFTPD_PASV,TARN_FTP_PUREFTPD_PASV,TARN_FTP_PROFTPD_PASV,TARN_FTP_PYFTPDLIB_PASV \
      bash "$SCRIPT_DIR/ftp-servers.sh" "$cmd" "$@"
  fi
  claim_root
  # One start, stop or status at a time (parallel test programs may call us).
  exec 9>"$ROOT/.lock"
  flock -w 120 9 || die "another ftp-servers.sh run holds $ROOT/.lock"
  "cmd_$cmd" "$@"
}

main "$@"
