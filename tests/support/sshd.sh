#!/usr/bin/env bash
# A real OpenSSH server (Debian's sshd, SFTP only) on loopback for Tarnwick's
# SFTP tests.
#
#   tests/support/sshd.sh start [--big]
#   tests/support/sshd.sh stop
#   tests/support/sshd.sh status
#   tests/support/sshd.sh env          # prints `export KEY=VALUE` lines
#   tests/support/sshd.sh run [--big] -- COMMAND [ARGS...]
#       starts the server, runs COMMAND with sshd.env in its environment,
#       always stops it again, and exits with COMMAND's status
#
# Runs as root (re-runs itself through `sudo -n` otherwise); needs no terminal
# and no standard input. Installs openssh-server and openssh-client with
# apt-get when they are missing.
#
# The server: /usr/sbin/sshd -D on 127.0.0.1, port 2222 (TARN_SSHD_PORT),
# with its own configuration, host keys and log in $TARN_SSHD_ROOT/run/
# (TARN_SSHD_ROOT defaults to /var/tmp/tarnwick-sshd; outside any checkout).
# It runs through a link named tarnwick-test-sshd, because sshd names its PAM
# service after the name it was started by: /etc/pam.d/tarnwick-test-sshd
# (pam_unix for passwords, written by `start`, removed by `stop`) then serves
# this server only. Every session is internal-sftp (ForceCommand): no shell,
# no forwarding. Root may not log on.
#
# Accounts (real system users without a login shell; each may log on in one
# way only; homes under $TARN_SSHD_ROOT/home/, not chrooted):
#   tarnssh  password "tarnpass"
#   tarnkey  public key only: keys/id_ed25519, or keys/id_ed25519_phrase
#            (another key, encrypted with the passphrase "tarnphrase");
#            keys/id_ed25519_stranger is a key it does not accept
#   tarnkbd  keyboard-interactive only, through PAM: one hidden prompt,
#            "Password: ", answered with "tarnpass"
#
# Keys. Every `start` makes new ones in $TARN_SSHD_ROOT/run/keys/: the host
# keys (ssh_host_ed25519_key, ssh_host_rsa_key) and the client keys above.
# The client keys are world-readable and belong to tarnkey, so that the
# OpenSSH client of any other user takes them (it refuses a private key that
# is its own user's and readable by others). known_hosts files, in run/:
#   known_hosts          the host keys as "[127.0.0.1]:PORT KEY" lines
#   known_hosts_hashed   the same, hashed (ssh-keygen -H)
#   known_hosts_changed  other keys (ed25519 and rsa) for the same host: a
#                        host key that changed since it was trusted
#
# Fixture tree: each account's home is made afresh by every `start`: a copy of
# the tree the FTP servers serve (tests/support/fixture-tree.sh; --big or
# TARN_SSHD_BIG=1 adds pub/big-50m.bin), owned by the account and writable,
# plus
#   incoming/           empty folder
#   linkdir             symbolic link -> pub/sub
#   linkfile.txt        symbolic link -> pub/readme.txt
#   loop/self           symbolic link -> ..  (loop/self/loop/self/... never ends)
#   dangling            symbolic link -> no-such-file
# The untouched tree is $TARN_SSHD_ROOT/fixture; run/fixture.sha256 has the
# SHA-256 of each of its files (paths relative to the tree).
#
# Log: run/sshd.log (sshd -E, LogLevel VERBOSE), emptied by every `start`:
# connections, log-ons (method, key fingerprint) and their failures. The SFTP
# requests themselves are not logged: internal-sftp can log only to syslog,
# not to sshd's file. (tests/support/hostile_sftp_server.py --log does.)
#
# Status file. `start` writes run/sshd.env: KEY=VALUE lines, no quoting:
#   TARN_SSHD_HOST, TARN_SSHD_PORT, TARN_SSHD_ROOT, TARN_SSHD_BIG (0 or 1),
#   TARN_SSHD_USER, TARN_SSHD_PASS, TARN_SSHD_HOME        (password account)
#   TARN_SSHD_KEYUSER, TARN_SSHD_KEYUSER_HOME, TARN_SSHD_KEY,
#   TARN_SSHD_KEY_ENCRYPTED, TARN_SSHD_KEY_PASSPHRASE,
#   TARN_SSHD_KEY_UNAUTHORISED                            (key account)
#   TARN_SSHD_KBDUSER, TARN_SSHD_KBDUSER_PASS, TARN_SSHD_KBDUSER_HOME
#   TARN_SSHD_KNOWN_HOSTS, TARN_SSHD_KNOWN_HOSTS_HASHED,
#   TARN_SSHD_KNOWN_HOSTS_CHANGED,
#   TARN_SSHD_HOSTKEY_SHA256 (the ed25519 host key, "SHA256:..." as
#   ssh-keygen -l prints it), TARN_SSHD_HOSTKEY_RSA_SHA256,
#   TARN_SSHD_FIXTURE, TARN_SSHD_FIXTURE_SUMS, TARN_SSHD_LOG
# `stop` removes it.
#
# Exit status of `start`: 0 when the server is up, 1 otherwise (why, on
# stderr). `start` on a running server stops it and starts afresh. `stop`
# stops only what this script started (pid file plus process start time),
# waits until it is gone, and is safe to call at any time. `status` exits 0
# when the server is running and greets with its SSH banner.
#
# Other variables: TARN_SSHD_START_TIMEOUT (seconds to wait for the banner,
# default 20).
set -euo pipefail
umask 022

readonly HOST=127.0.0.1
ROOT=${TARN_SSHD_ROOT:-/var/tmp/tarnwick-sshd}
readonly PORT=${TARN_SSHD_PORT:-2222}
readonly START_TIMEOUT=${TARN_SSHD_START_TIMEOUT:-20}
readonly PASS_USER=tarnssh KEY_USER=tarnkey KBD_USER=tarnkbd
readonly PASSWORD=tarnpass PASSPHRASE=tarnphrase
readonly SSHD=/usr/sbin/sshd
readonly PAM_SERVICE=tarnwick-test-sshd
readonly PAM_FILE=/etc/pam.d/$PAM_SERVICE

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
# shellcheck source=server-lib.sh
. "$SCRIPT_DIR/server-lib.sh"
# shellcheck source=fixture-tree.sh
. "$SCRIPT_DIR/fixture-tree.sh"

say() { printf '%s\n' "$*"; }
warn() { printf 'sshd: %s\n' "$*" >&2; }
die() { warn "$*"; exit 1; }

RUN=; KEYS=; HOMES=; CACHE=; FIXTURE=; ENV_FILE=; LOG=
set_paths() {
  RUN=$ROOT/run; KEYS=$RUN/keys; HOMES=$ROOT/home; CACHE=$ROOT/cache
  FIXTURE=$ROOT/fixture; ENV_FILE=$RUN/sshd.env; LOG=$RUN/sshd.log
}

check_settings() {
  [[ $ROOT =~ ^/[A-Za-z0-9._/-]+$ && $ROOT != / ]] ||
    die "TARN_SSHD_ROOT must be an absolute path of letters, digits, '.', '_', '-' and '/' (got '$ROOT')"
  ROOT=${ROOT%/}
  if ! [[ $PORT =~ ^[0-9]+$ ]] || (( PORT < 1024 || PORT > 65535 )); then
    die "TARN_SSHD_PORT '$PORT' must be 1024-65535"
  fi
  [[ $START_TIMEOUT =~ ^[0-9]+$ ]] || die "TARN_SSHD_START_TIMEOUT must be a whole number of seconds"
}

# The script deletes and recreates folders under ROOT; the marker file keeps it
# from ever doing that in a folder it did not make.
claim_root() {
  if [[ -d $ROOT && ! -e $ROOT/.tarnwick-sshd ]] && [[ -n $(ls -A "$ROOT") ]]; then
    die "$ROOT exists, is not empty and was not made by this script; choose another TARN_SSHD_ROOT"
  fi
  mkdir -p "$ROOT"
  chmod 755 "$ROOT"
  : >"$ROOT/.tarnwick-sshd"
  mkdir -p "$RUN" "$HOMES" "$CACHE"
  chmod 755 "$HOMES" "$RUN"
}

# ---------------------------------------------------------------- accounts

# ensure_account USER PASSWORD: a real user without a login shell, its home
# under HOMES. An empty PASSWORD leaves it none that could ever match ("*",
# which is not a locked account: it may still log on with a key).
ensure_account() {
  local user=$1 password=$2
  if ! getent passwd "$user" >/dev/null; then
    local gopt=(--user-group)
    getent group "$user" >/dev/null && gopt=(--gid "$user")
    useradd "${gopt[@]}" --home-dir "$HOMES/$user" --no-create-home \
      --shell /usr/sbin/nologin --comment 'Tarnwick SSH test account' "$user"
  elif [[ $(getent passwd "$user" | cut -d: -f6) != "$HOMES/$user" ]]; then
    usermod --home "$HOMES/$user" "$user"
  fi
  if [[ -n $password ]]; then
    printf '%s:%s\n' "$user" "$password" | chpasswd
  else
    usermod --password '*' "$user"
  fi
}

ensure_accounts() {
  ensure_account "$PASS_USER" "$PASSWORD"
  ensure_account "$KEY_USER" ''
  ensure_account "$KBD_USER" "$PASSWORD"
}

# ---------------------------------------------------------------- fixture

build_fixture() {
  local big=$1 t=$ROOT/fixture.new user home
  make_fixture_tree "$t" "$big" "$CACHE"
  fixture_sums "$t" >"$RUN/fixture.sha256"
  rm -rf "$FIXTURE"
  mv "$t" "$FIXTURE"
  touch -d "$FIXTURE_TIME" "$FIXTURE"
  for user in "$PASS_USER" "$KEY_USER" "$KBD_USER"; do
    home=$HOMES/$user
    rm -rf "$home"
    cp -a --reflink=auto "$FIXTURE" "$home"
    mkdir "$home/incoming" "$home/loop"
    ln -s pub/sub "$home/linkdir"
    ln -s pub/readme.txt "$home/linkfile.txt"
    ln -s .. "$home/loop/self"
    ln -s no-such-file "$home/dangling"
    chown -R -h "$user:$user" "$home"
    find "$home" -type d -exec chmod 755 {} +
    find "$home" -exec touch -h -d "$FIXTURE_TIME" {} +
  done
}

# ---------------------------------------------------------------- keys

# ssh-keygen without a terminal: TYPE FILE [PASSPHRASE].
new_key() { ssh-keygen -q -t "$1" -N "${3:-}" -C "tarnwick-test-$(basename "$2")" -f "$2" </dev/null >/dev/null; }

# The SHA-256 fingerprint of a public key file, as ssh-keygen -l prints it.
fingerprint_of() { ssh-keygen -l -E sha256 -f "$1" | awk '{ print $2 }'; }

# How known_hosts names this server: [host]:port, or the bare host on port 22.
known_host_name() { if (( PORT == 22 )); then printf '%s' "$HOST"; else printf '[%s]:%s' "$HOST" "$PORT"; fi; }

# known_hosts_line PUBLIC-KEY-FILE: the file's key for this server.
known_hosts_line() { printf '%s %s\n' "$(known_host_name)" "$(cut -d' ' -f1-2 "$1")"; }

make_keys() {
  local t=$RUN/keys.new
  rm -rf "$KEYS" "$t"
  mkdir -p "$t"
  new_key ed25519 "$t/ssh_host_ed25519_key" &&
    new_key rsa "$t/ssh_host_rsa_key" &&
    new_key ed25519 "$t/other_host_ed25519_key" &&
    new_key rsa "$t/other_host_rsa_key" &&
    new_key ed25519 "$t/id_ed25519" &&
    new_key ed25519 "$t/id_ed25519_phrase" "$PASSPHRASE" &&
    new_key ed25519 "$t/id_ed25519_stranger" || return 1
  rm -f "$t/other_host_ed25519_key" "$t/other_host_rsa_key"
  chown "$KEY_USER:$KEY_USER" "$t"/id_ed25519*
  chmod 644 "$t"/id_ed25519*
  chmod 755 "$t"
  mv "$t" "$KEYS"

  rm -rf "$RUN/authorized_keys"
  mkdir -p "$RUN/authorized_keys"
  cat "$KEYS/id_ed25519.pub" "$KEYS/id_ed25519_phrase.pub" >"$RUN/authorized_keys/$KEY_USER"
  chmod 755 "$RUN/authorized_keys"
  chmod 644 "$RUN/authorized_keys/$KEY_USER"

  { known_hosts_line "$KEYS/ssh_host_ed25519_key.pub"
    known_hosts_line "$KEYS/ssh_host_rsa_key.pub"; } >"$RUN/known_hosts"
  { known_hosts_line "$KEYS/other_host_ed25519_key.pub"
    known_hosts_line "$KEYS/other_host_rsa_key.pub"; } >"$RUN/known_hosts_changed"
  cp "$RUN/known_hosts" "$RUN/known_hosts_hashed"
  ssh-keygen -q -H -f "$RUN/known_hosts_hashed" >/dev/null 2>&1 || return 1
  rm -f "$RUN/known_hosts_hashed.old"
  chmod 644 "$RUN"/known_hosts*
}

# ---------------------------------------------------------------- server

write_pam_service() {
  cat >"$PAM_FILE" <<END_OF_PAM_SERVICE
# Written by Tarnwick's tests/support/sshd.sh for its test sshd on
# $HOST:$PORT only; its stop removes it.
auth      required  pam_unix.so
account   required  pam_unix.so
password  required  pam_deny.so
session   required  pam_permit.so
END_OF_PAM_SERVICE
}

write_config() {
  cat >"$RUN/sshd_config" <<END_OF_SSHD_CONFIG
# Generated by tests/support/sshd.sh; rewritten by every start.
Port $PORT
ListenAddress $HOST
AddressFamily inet
HostKey $KEYS/ssh_host_ed25519_key
HostKey $KEYS/ssh_host_rsa_key
PidFile $RUN/sshd.own.pid
LogLevel VERBOSE
UseDNS no
PrintMotd no
PrintLastLog no
# The homes and keys belong to the test run, not to the accounts.
StrictModes no
UsePAM yes
PermitRootLogin no
AllowUsers $PASS_USER $KEY_USER $KBD_USER
AuthorizedKeysFile $RUN/authorized_keys/%u
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication yes
PermitEmptyPasswords no
LoginGraceTime 30
MaxAuthTries 10
MaxSessions 100
MaxStartups 100:30:200
# SFTP and nothing else.
DisableForwarding yes
PermitTTY no
PermitUserRC no
Subsystem sftp internal-sftp
ForceCommand internal-sftp

Match User $PASS_USER
  AuthenticationMethods password
Match User $KEY_USER
  AuthenticationMethods publickey
Match User $KBD_USER
  AuthenticationMethods keyboard-interactive
END_OF_SSHD_CONFIG
}

# Prints the server's SSH banner, if it greets with one within a few seconds.
banner() {
  local line
  # shellcheck disable=SC2016 # expanded by the inner shell
  line=$(timeout 3 bash -c '
      exec 3<>"/dev/tcp/$0/$1" || exit 1
      IFS= read -r line <&3 || exit 1
      printf "%s" "$line"' "$HOST" "$PORT" 2>/dev/null) || return 1
  line=${line%$'\r'}
  [[ $line == SSH-2.0-* ]] && printf '%s\n' "$line"
}

# shellcheck disable=SC2016 # expanded by the inner shell
port_busy() { timeout 2 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$HOST" "$PORT" 2>/dev/null; }

launch_sshd() {
  local program=$RUN/bin/$PAM_SERVICE
  mkdir -p "$RUN/bin"
  ln -sfn "$SSHD" "$program"
  # sshd re-executes itself for every connection, by the absolute path it was
  # started with; fd 9 is the lock, which it must not inherit.
  # shellcheck disable=SC2094 # both only append to it
  (cd "$RUN" && exec setsid "$program" -D -f "$RUN/sshd_config" -E "$LOG" </dev/null >>"$LOG" 2>&1 9>&-) &
  record_pid sshd $!
}

write_env() {
  local big=$1
  {
    echo "# Written by tests/support/sshd.sh start."
    echo "TARN_SSHD_HOST=$HOST"
    echo "TARN_SSHD_PORT=$PORT"
    echo "TARN_SSHD_ROOT=$ROOT"
    echo "TARN_SSHD_BIG=$big"
    echo "TARN_SSHD_USER=$PASS_USER"
    echo "TARN_SSHD_PASS=$PASSWORD"
    echo "TARN_SSHD_HOME=$HOMES/$PASS_USER"
    echo "TARN_SSHD_KEYUSER=$KEY_USER"
    echo "TARN_SSHD_KEYUSER_HOME=$HOMES/$KEY_USER"
    echo "TARN_SSHD_KEY=$KEYS/id_ed25519"
    echo "TARN_SSHD_KEY_ENCRYPTED=$KEYS/id_ed25519_phrase"
    echo "TARN_SSHD_KEY_PASSPHRASE=$PASSPHRASE"
    echo "TARN_SSHD_KEY_UNAUTHORISED=$KEYS/id_ed25519_stranger"
    echo "TARN_SSHD_KBDUSER=$KBD_USER"
    echo "TARN_SSHD_KBDUSER_PASS=$PASSWORD"
    echo "TARN_SSHD_KBDUSER_HOME=$HOMES/$KBD_USER"
    echo "TARN_SSHD_KNOWN_HOSTS=$RUN/known_hosts"
    echo "TARN_SSHD_KNOWN_HOSTS_HASHED=$RUN/known_hosts_hashed"
    echo "TARN_SSHD_KNOWN_HOSTS_CHANGED=$RUN/known_hosts_changed"
    echo "TARN_SSHD_HOSTKEY_SHA256=$(fingerprint_of "$KEYS/ssh_host_ed25519_key.pub")"
    echo "TARN_SSHD_HOSTKEY_RSA_SHA256=$(fingerprint_of "$KEYS/ssh_host_rsa_key.pub")"
    echo "TARN_SSHD_FIXTURE=$FIXTURE"
    echo "TARN_SSHD_FIXTURE_SUMS=$RUN/fixture.sha256"
    echo "TARN_SSHD_LOG=$LOG"
  } >"$ENV_FILE.tmp"
  mv "$ENV_FILE.tmp" "$ENV_FILE"
}

# ---------------------------------------------------------------- commands

cmd_stop() {
  stop_servers sshd
  rm -f "$PAM_FILE" "$ENV_FILE" "$RUN/sshd.own.pid"
}

cmd_start() {
  local big=${TARN_SSHD_BIG:-0}
  while (( $# )); do
    case $1 in
      --big) big=1 ;;
      *) die "start: unknown option '$1'" ;;
    esac
    shift
  done
  [[ $big == 1 ]] || big=0

  cmd_stop >/dev/null
  apt_install openssh-server openssh-client python3 passwd util-linux procps coreutils ||
    die "cannot install openssh-server and the basic tools"
  [[ -x $SSHD ]] || die "$SSHD is missing"
  port_busy && die "port $PORT on $HOST is already in use by a process this script did not start"

  ensure_accounts
  build_fixture "$big"
  make_keys || die "ssh-keygen could not make the keys"
  write_pam_service
  write_config
  # sshd's privilege separation folder; Debian's service would make it.
  mkdir -p /run/sshd
  chmod 755 /run/sshd
  : >"$LOG"
  "$SSHD" -t -f "$RUN/sshd_config" >>"$LOG" 2>&1 || { tail -n 5 "$LOG" >&2; cmd_stop; die "sshd rejects its configuration (log: $LOG)"; }
  launch_sshd

  local line='' deadline=$(( SECONDS + START_TIMEOUT )) pid
  while (( SECONDS < deadline )); do
    ours_alive sshd || break
    line=$(banner) && break
    line=
    sleep 0.1
  done
  if [[ -z $line ]]; then
    warn "sshd FAILED: $(ours_alive sshd && echo "no SSH banner within ${START_TIMEOUT} s" || echo "exited during start") (log: $LOG)"
    [[ -s $LOG ]] && tail -n 5 "$LOG" | sed 's/^/    /' >&2
    cmd_stop >/dev/null
    return 1
  fi
  read -r pid _ <"$RUN/sshd.pid"
  printf 'sshd  up  %s:%s  pid %s  %s\n' "$HOST" "$PORT" "$pid" "$line"
  write_env "$big"
  say "status file: $ENV_FILE"
}

cmd_status() {
  local pid line
  if ! ours_alive sshd; then
    say "sshd  down"
    return 1
  fi
  read -r pid _ <"$RUN/sshd.pid"
  if line=$(banner); then
    printf 'sshd  up      %s:%s  pid %s  %s\n' "$HOST" "$PORT" "$pid" "$line"
    return 0
  fi
  printf 'sshd  running (pid %s) but gives no SSH banner on %s:%s\n' "$pid" "$HOST" "$PORT"
  return 1
}

cmd_env() {
  [[ -r $ENV_FILE ]] || { warn "sshd not started ($ENV_FILE is missing)"; return 1; }
  grep -v '^#' "$ENV_FILE" | sed 's/^/export /'
}

# run [START-ARGS] -- COMMAND...: starts the server, runs COMMAND as the
# calling user with sshd.env in its environment, stops the server (also when
# COMMAND fails or is interrupted), and exits with COMMAND's status. COMMAND
# does not run when the server did not start.
cmd_run() {
  local start_args=() rc=0 self=$SCRIPT_DIR/sshd.sh
  while (( $# )) && [[ $1 != -- ]]; do start_args+=("$1"); shift; done
  [[ ${1:-} == -- ]] && shift
  (( $# )) || die "usage: $0 run [--big] -- COMMAND [ARGS...]"
  # shellcheck disable=SC2064 # the path is fixed now, the locals are gone then
  trap "bash $(printf '%q' "$self") stop >/dev/null || true" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  bash "$self" start "${start_args[@]}" || die "sshd did not start; not running $1"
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
    *) die "usage: $0 start [--big] | stop | status | env | run [--big] -- COMMAND..." ;;
  esac
  check_settings
  set_paths
  if [[ $cmd == env ]]; then cmd_env; return; fi
  if [[ $cmd == run ]]; then cmd_run "$@"; return; fi
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || die "must run as root"
    exec sudo -n --preserve-env=TARN_SSHD_ROOT,TARN_SSHD_PORT,TARN_SSHD_BIG,TARN_SSHD_START_TIMEOUT \
      bash "$SCRIPT_DIR/sshd.sh" "$cmd" "$@"
  fi
  claim_root
  # One start, stop or status at a time (parallel test programs may call us).
  exec 9>"$ROOT/.lock"
  flock -w 120 9 || die "another sshd.sh run holds $ROOT/.lock"
  "cmd_$cmd" "$@"
}

main "$@"
