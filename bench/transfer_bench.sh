#!/usr/bin/env bash
# Transfer benchmark: the engine against curl and lftp on the loopback
# vsftpd of tests/support/ftp-servers.sh, in one run on one machine.
#
#   bash bench/transfer_bench.sh [--tls]
#
# With --tls every tool requires explicit TLS (AUTH TLS, PROT P) against the
# script's vsftpd-tls, which also requires the data connections to resume
# the control connection's session: the engine with `ftp_transfer --tls`,
# curl with --ssl-reqd, lftp with ftp:ssl-force and ftp:ssl-protect-data,
# all trusting the script's test CA.
#
# It installs curl and lftp if they are missing, builds bench/ftp_transfer,
# starts vsftpd (`ftp-servers.sh start vsftpd`, which stops any servers the
# script had running and resets the test account's home), and then:
#   - downloads and uploads a 1 GiB file (to and from a real file on disk)
#     with the engine, curl and lftp, all in passive mode, each RUNS times,
#     and prints the best wall and CPU seconds per GiB of each and the ratios
#     engine / best peer and engine / lftp;
#   - lists a folder of 100,000 empty files with the engine (listing file
#     plus parse into entries) and with curl (raw LIST), and prints the
#     ratio and the engine's peak memory.
# It removes what it made and stops the server at the end.
#
# With TARN_BENCH_SERVERS=running it uses the servers already running (their
# environment from `ftp-servers.sh env`), neither starts nor stops them, and
# does its work in a folder of its own under the test account's home,
# "transfer_bench.PID", removed at the end (the process id keeps two runs at
# once apart); the account's other files are left alone.
#
# With TARN_BENCH_ONLY=list it runs only the listing comparison (no 1 GiB
# file is made or moved).
#
# Variables: TARN_BUILD_DIR (default build), RUNS (default 3),
# TARN_BENCH_ENGINE (another ftp_transfer binary to measure, e.g. one built
# with other chunk sizes), TARN_BENCH_DIR (where the local 1 GiB files go;
# default a new folder under /var/tmp).
set -euo pipefail
cd "$(dirname "$0")/.."

tls=0
if [[ ${1:-} == --tls ]]; then tls=1; shift; fi
runs=${RUNS:-3}
build=${TARN_BUILD_DIR:-build}
servers=tests/support/ftp-servers.sh

# ---------------------------------------------------------------- install
missing=()
command -v curl >/dev/null || missing+=(curl)
command -v lftp >/dev/null || missing+=(lftp)
if (( ${#missing[@]} )); then
  echo "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

if [[ -z ${TARN_BENCH_ENGINE:-} ]]; then
  [[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" -j1 ftp_transfer >/dev/null
fi
engine=${TARN_BENCH_ENGINE:-$build/bench/ftp_transfer}
[[ -x $engine ]] || { echo "no engine program at $engine" >&2; exit 1; }

# ---------------------------------------------------------------- set-up
work=${TARN_BENCH_DIR:-$(mktemp -d /var/tmp/tarn-bench.XXXXXX)}
mkdir -p "$work"
running=0
[[ ${TARN_BENCH_SERVERS:-} == running ]] && running=1
# The remote folder everything goes in: the home itself on servers of our
# own, a folder of the script's own on servers others use too.
remote=
(( running )) && remote=/transfer_bench.$$
only_list=0
[[ ${TARN_BENCH_ONLY:-} == list ]] && only_list=1
cleanup() {
  if [[ -n ${TARN_FTP_HOME:-} ]]; then
    if (( running )); then
      rm -rf "${TARN_FTP_HOME:?}$remote"
    else
      rm -rf "$TARN_FTP_HOME/bench-1g.bin" "$TARN_FTP_HOME/incoming/bench-1g.bin" "$TARN_FTP_HOME/bench-many"
    fi
  fi
  rm -rf "$work"
  (( running )) || bash "$servers" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

server=vsftpd
(( tls )) && server=vsftpd-tls
(( running )) || bash "$servers" start "$server" >/dev/null
eval "$(bash "$servers" env)"
if (( running )); then
  mkdir -p "$TARN_FTP_HOME$remote/incoming"
  chown -R "$TARN_FTP_USER:$TARN_FTP_USER" "$TARN_FTP_HOME$remote"
fi
if (( tls )); then
  port=$TARN_FTP_VSFTPDTLS_PORT
  ca=$TARN_FTP_TLS_DIR/ca.pem
  engine_tls=(--tls)
  curl_tls=(--ssl-reqd --cacert "$ca")
  lftp_tls="set ftp:ssl-force true\nset ftp:ssl-protect-data true\nset ftp:ssl-protect-list true\nset ssl:ca-file $ca\n"
  export SSL_CERT_FILE=$ca
else
  port=$TARN_FTP_VSFTPD_PORT
  engine_tls=()
  curl_tls=()
  lftp_tls="set ftp:ssl-allow no\n"
fi
user=$TARN_FTP_USER
url=ftp://127.0.0.1:$port
gib=1073741824

# The password goes to the peers through files only readable by root, never
# on a command line.
umask 077
printf 'machine 127.0.0.1 login %s password %s\n' "$user" "$TARN_FTP_PASS" >"$work/netrc"
lftp_script() {  # COMMAND...: an lftp script that logs on and runs the commands
  {
    printf "${lftp_tls}set ftp:passive-mode on\nset xfer:clobber on\nset net:max-retries 1\n"
    printf 'open -u %s,%s -p %s 127.0.0.1\n' "$user" "$TARN_FTP_PASS" "$port"
    printf '%s\n' "$@"
    printf 'bye\n'
  } >"$work/lftp.script"
}
umask 022

if (( !only_list )); then
  echo "making the 1 GiB file"
  mkdir -p "$work/up"
  dd if=/dev/urandom of="$work/up/bench-1g.bin" bs=1M count=1024 status=none
  cp "$work/up/bench-1g.bin" "$TARN_FTP_HOME$remote/bench-1g.bin"
  chown "$user:$user" "$TARN_FTP_HOME$remote/bench-1g.bin"
  sum=$(sha256sum <"$work/up/bench-1g.bin" | cut -d' ' -f1)
fi
echo "making 100,000 empty files"
mkdir "$TARN_FTP_HOME$remote/bench-many"
(cd "$TARN_FTP_HOME$remote/bench-many" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)
chown -R "$user:$user" "$TARN_FTP_HOME$remote/bench-many"
sync

# ---------------------------------------------------------------- measuring
# Each measurement sets WALL and CPU (seconds) of one run. Each run starts
# after a sync, so no run pays for writing back the dirty pages of the run
# before it: without it, whichever tool comes after a 1 GiB write is
# throttled by the kernel and the order of the runs decides the figures.
TIMEFORMAT='%R %U %S'
timed() {  # COMMAND...: runs it, sets WALL and CPU from bash's time
  local t
  sync
  { t=$( { time "$@" >/dev/null 2>"$work/err"; } 2>&1 ); } || { cat "$work/err" >&2; return 1; }
  read -r WALL user_s sys_s <<<"$t"
  CPU=$(awk -v u="$user_s" -v s="$sys_s" 'BEGIN { printf "%.3f", u + s }')
}
engine_run() {  # ARGS...: runs ftp_transfer, sets WALL, CPU and RSS from its line
  local line
  sync
  line=$(TARN_FTP_PASS=$TARN_FTP_PASS "$engine" "${engine_tls[@]}" "$port" "$user" "$@") || return 1
  WALL=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")
  CPU=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$line")
  RSS=$(sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' <<<"$line")
  ENTRIES=$(sed -n 's/.*entries=\([0-9]*\).*/\1/p' <<<"$line")
  KERNEL=$(sed -n 's/.*kernel_moved=\([0-9]*\).*/\1/p' <<<"$line")
}
check_download() {
  [[ $(sha256sum <"$work/down.bin" | cut -d' ' -f1) == "$sum" ]] || { echo "download differs ($1)" >&2; exit 1; }
  rm -f "$work/down.bin"
}
check_upload() {
  [[ $(sha256sum <"$TARN_FTP_HOME$remote/incoming/bench-1g.bin" | cut -d' ' -f1) == "$sum" ]] ||
    { echo "upload differs ($1)" >&2; exit 1; }
  rm -f "$TARN_FTP_HOME$remote/incoming/bench-1g.bin"
}

declare -A best_wall best_cpu
keep_best() {  # KEY: keeps the lowest WALL and CPU seen for KEY
  if [[ -z ${best_wall[$1]:-} ]] || awk -v a="$WALL" -v b="${best_wall[$1]}" 'BEGIN { exit !(a < b) }'; then
    best_wall[$1]=$WALL
  fi
  if [[ -z ${best_cpu[$1]:-} ]] || awk -v a="$CPU" -v b="${best_cpu[$1]}" 'BEGIN { exit !(a < b) }'; then
    best_cpu[$1]=$CPU
  fi
}

rm -f "$work/down.bin"
for (( run = 1; run <= runs; run++ )); do
  echo "run $run of $runs"
  if (( !only_list )); then
    engine_run get "$remote/bench-1g.bin" "$gib" "$work/down.bin"; check_download engine; keep_best get.engine
    get_kernel=$KERNEL
    timed curl -s "${curl_tls[@]}" --netrc-file "$work/netrc" -o "$work/down.bin" "$url$remote/bench-1g.bin"; check_download curl
    keep_best get.curl
    lftp_script "get $remote/bench-1g.bin -o $work/down.bin"
    timed lftp -f "$work/lftp.script"; check_download lftp; keep_best get.lftp

    engine_run put "$work/up/bench-1g.bin" "$remote/incoming/"; check_upload engine; keep_best put.engine
    put_kernel=$KERNEL
    timed curl -s "${curl_tls[@]}" --netrc-file "$work/netrc" -T "$work/up/bench-1g.bin" "$url$remote/incoming/"; check_upload curl
    keep_best put.curl
    lftp_script "put $work/up/bench-1g.bin -o $remote/incoming/bench-1g.bin"
    timed lftp -f "$work/lftp.script"; check_upload lftp; keep_best put.lftp
  fi

  engine_run list "$remote/bench-many"
  [[ $ENTRIES == 100000 ]] || { echo "the engine listed $ENTRIES entries, not 100000" >&2; exit 1; }
  keep_best list.engine
  list_rss=$RSS
  timed curl -s "${curl_tls[@]}" --netrc-file "$work/netrc" -o "$work/list.txt" "$url$remote/bench-many/"
  lines=$(wc -l <"$work/list.txt")
  [[ $lines == 100000 ]] || { echo "curl listed $lines lines, not 100000" >&2; exit 1; }
  keep_best list.curl
done

# ---------------------------------------------------------------- report
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "n/a"), (b > 0 ? a / b : 0) }'; }
lower() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

echo
(( tls )) && echo "explicit TLS on $server (AUTH TLS, PROT P)"
echo "engine: $engine (best of $runs runs, seconds per GiB, load $(cut -d' ' -f1-3 /proc/loadavg))"
# How the engine moved the bytes: "kernel" (splice, sendfile) or "buffer".
path_of() { [[ ${1:-0} == 1 ]] && echo kernel || echo buffer; }
(( only_list )) || echo "engine bytes moved by: get $(path_of "${get_kernel:-}"), put $(path_of "${put_kernel:-}")"
(( only_list )) || printf '%-10s %-8s %8s %8s\n' direction tool wall cpu
for direction in get put; do
  (( only_list )) && break
  for tool in engine curl lftp; do
    printf '%-10s %-8s %8.3f %8.3f\n' "$direction" "$tool" "${best_wall[$direction.$tool]}" \
      "${best_cpu[$direction.$tool]}"
  done
  peer_wall=$(lower "${best_wall[$direction.curl]}" "${best_wall[$direction.lftp]}")
  peer_cpu=$(lower "${best_cpu[$direction.curl]}" "${best_cpu[$direction.lftp]}")
  printf '%-10s engine / best peer: wall %s, cpu %s\n' "$direction" \
    "$(ratio "${best_wall[$direction.engine]}" "$peer_wall")" "$(ratio "${best_cpu[$direction.engine]}" "$peer_cpu")"
  printf '%-10s engine / lftp: wall %s, cpu %s\n' "$direction" \
    "$(ratio "${best_wall[$direction.engine]}" "${best_wall[$direction.lftp]}")" \
    "$(ratio "${best_cpu[$direction.engine]}" "${best_cpu[$direction.lftp]}")"
done
printf 'list 100,000 files: engine %.3f s (listing file + parse, cpu %.3f s, peak %s MiB), curl raw LIST %.3f s; ratio %s\n' \
  "${best_wall[list.engine]}" "${best_cpu[list.engine]}" "$(awk -v k="$list_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "${best_wall[list.curl]}" "$(ratio "${best_wall[list.engine]}" "${best_wall[list.curl]}")"
