# shellcheck shell=bash
# Helpers shared by the test-server scripts (tests/support/ftp-servers.sh and
# tests/support/sshd.sh). Sourced, not run. The sourcing script defines say
# and warn, and sets RUN to its run folder: each server S it starts has the
# pid file $RUN/S.pid ("pid starttime").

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

# Records "pid starttime" of PID, just started for server S, in S.pid.
record_pid() {
  local s=$1 pid=$2 st='' i
  for (( i = 0; i < 20; i++ )); do st=$(start_time_of "$pid") && [[ -n $st ]] && break; sleep 0.05; done
  printf '%s %s\n' "$pid" "$st" >"$RUN/$s.pid"
}
