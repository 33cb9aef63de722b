#!/usr/bin/env bash
# Background transfers: 20 files of 50 MiB from one site (the loopback
# vsftpd of tests/support/ftp-servers.sh), downloaded by the workers one
# after another (one connection, one log-on) and side by side with at most 5
# logins, and by lftp's `mget -P 5` on the same files in the same run. Also
# prints the longest the UI thread was late for a 5 ms timer meanwhile.
#
#   bash bench/background_transfers.sh
#
# Variables: TARN_BUILD_DIR (default build), FILES (default 20),
# TARN_BENCH_SERVERS=running (use the servers already running, as
# `ftp-servers.sh env` describes them, and neither start nor stop them),
# RUNS (default 1: how often each case runs; the best is what counts),
# ONLY=side (only the side-by-side case and its lftp peer),
# TARN_PEER_BUILD_DIR (a second build, say of the code before a change,
# whose background_transfers_bench runs the side-by-side case in the same
# run as a peer; it is not built here).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARN_BUILD_DIR:-build}
files=${FILES:-20}
runs=${RUNS:-1}
only=${ONLY:-}
running=$([[ ${TARN_BENCH_SERVERS:-} == running ]] && echo 1 || echo 0)
servers=tests/support/ftp-servers.sh
size=52428800

command -v lftp >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lftp </dev/null
}
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j2 background_transfers_bench >/dev/null

work=$(mktemp -d /var/tmp/tarn-bg-bench.XXXXXX)
# The remote folder of this script: its own name under the test account's
# home, so benches of other scripts on the same servers do not meet it.
remote=background_transfers
cleanup() {
  [[ -n ${TARN_FTP_HOME:-} ]] && rm -rf "${TARN_FTP_HOME:?}/$remote"
  rm -rf "$work"
  ((running)) || bash "$servers" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
((running)) || bash "$servers" start --big vsftpd >/dev/null
eval "$(bash "$servers" env)"
port=$TARN_FTP_VSFTPD_PORT
[[ -f $TARN_FTP_HOME/pub/big-50m.bin ]] || { echo "the servers run without --big (no pub/big-50m.bin)" >&2; exit 1; }

# The same 50 MiB file under 20 names (hard links: no extra disk).
mkdir -p "$TARN_FTP_HOME/$remote"
for i in $(seq -f %02g 1 "$files"); do
  ln -f "$TARN_FTP_HOME/pub/big-50m.bin" "$TARN_FTP_HOME/$remote/big-$i.bin"
done
chown -R --reference="$TARN_FTP_HOME/pub" "$TARN_FTP_HOME/$remote"

peer=${TARN_PEER_BUILD_DIR:-}
[[ -z $peer || -x $peer/bench/background_transfers_bench ]] || { echo "no bench in $peer" >&2; exit 1; }

run_tarn() {  # METHOD LIMIT [BUILD]
  rm -rf "$work/out" && mkdir -p "$work/out"
  QT_QPA_PLATFORM=offscreen "${3:-$build}/bench/background_transfers_bench" "$port" "$TARN_FTP_USER" "$TARN_FTP_PASS" \
    "/$remote/" "$files" "$size" "$1" "$2" "$work/out"
  local bad
  bad=$(find "$work/out" -name 'big-*.bin' ! -size "${size}c" | wc -l)
  [[ $bad -eq 0 ]] || { echo "$bad files have the wrong size" >&2; exit 1; }
}

run_lftp() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  umask 077
  printf 'set ftp:ssl-allow no\nset ftp:passive-mode on\nset xfer:clobber on\nopen -u %s,%s -p %s 127.0.0.1\nmget -P 5 -O %s /%s/*\nbye\n' \
    "$TARN_FTP_USER" "$TARN_FTP_PASS" "$port" "$work/out" "$remote" >"$work/lftp.script"
  umask 022
  local start end
  start=$(date +%s.%N)
  lftp -f "$work/lftp.script"
  end=$(date +%s.%N)
  echo "files=$(find "$work/out" -name 'big-*.bin' -size "${size}c" | wc -l) wall_s=$(awk "BEGIN { printf \"%.2f\", $end - $start }")"
}

for ((run = 1; run <= runs; ++run)); do
  ((runs == 1)) || echo "run $run of $runs:"
  if [[ $only != side ]]; then
    echo "tarn workers, one after another:"
    run_tarn 0 0
  fi
  if [[ -n $peer ]]; then
    echo "peer build $peer, side by side, at most 5 logins:"
    run_tarn 1 5 "$peer"
  fi
  echo "tarn workers, side by side, at most 5 logins:"
  run_tarn 1 5
  echo "lftp mget -P 5:"
  run_lftp
done
