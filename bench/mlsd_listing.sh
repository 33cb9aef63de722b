#!/usr/bin/env bash
# Listing benchmark: a folder of 100,000 empty files listed by the engine
# with LIST and with MLSD (after FEAT), each into the listing file and parsed
# into entries, on the loopback servers of tests/support/ftp-servers.sh that
# offer MLSD (proftpd by default: pure-ftpd lists at most 10,000 entries).
# In the same runs curl fetches the raw bytes of the same LIST and MLSD
# (curl -X MLSD), nothing parsed: the server's own time for each form.
#
#   bash bench/mlsd_listing.sh [SERVER...]
#
# Prints, per server, the best wall and CPU seconds of RUNS runs (default 3)
# of each form, the peak memory, the ratio MLSD / LIST for the engine and for
# curl, and engine / curl per form. Builds bench/ftp_transfer; starts the
# servers (which resets the test account's home) and stops them at the end.
#
# With TARN_BENCH_SERVERS=running it uses the servers already running (their
# environment from `ftp-servers.sh env`), neither starts nor stops them, and
# lists a folder of its own under the test account's home,
# "mlsd_listing.PID", removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
build=${TARN_BUILD_DIR:-build}
servers_script=tests/support/ftp-servers.sh
wanted=("$@")
(( ${#wanted[@]} )) || wanted=(proftpd)
running=0
[[ ${TARN_BENCH_SERVERS:-} == running ]] && running=1

[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j1 ftp_transfer >/dev/null
engine=${TARN_BENCH_ENGINE:-$build/bench/ftp_transfer}

folder=/bench-many
(( running )) && folder=/mlsd_listing.$$
work=$(mktemp -d /var/tmp/tarn-mlsd.XXXXXX)
cleanup() {
  [[ -n ${TARN_FTP_HOME:-} ]] && rm -rf "${TARN_FTP_HOME:?}$folder"
  rm -rf "$work"
  (( running )) || bash "$servers_script" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

(( running )) || bash "$servers_script" start "${wanted[@]}" >/dev/null
eval "$(bash "$servers_script" env)"
mkdir "$TARN_FTP_HOME$folder"
(cd "$TARN_FTP_HOME$folder" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)
chown -R "$TARN_FTP_USER:$TARN_FTP_USER" "$TARN_FTP_HOME$folder"

# The password reaches curl through a file only root can read.
umask 077
printf 'machine 127.0.0.1 login %s password %s\n' "$TARN_FTP_USER" "$TARN_FTP_PASS" >"$work/netrc"
umask 022

port_of() {  # SERVER: its control port
  local key
  key=TARN_FTP_$(echo "$1" | tr 'a-z' 'A-Z' | tr -d '-')_PORT
  echo "${!key}"
}

# engine SERVER FORM: one listing; prints "wall cpu entries rss".
engine() {
  local out
  out=$("$engine" "$(port_of "$1")" "$TARN_FTP_USER" "$2" "$folder")
  sed -E 's/.*wall_s=([0-9.]+) cpu_s=([0-9.]+) bytes=[0-9]+ entries=([0-9]+) maxrss_kib=([0-9]+).*/\1 \2 \3 \4/' <<<"$out"
}

# raw SERVER FORM: curl fetches the listing's bytes; prints "wall cpu lines".
TIMEFORMAT='%R %U %S'
raw() {
  local request=() t wall u s
  [[ $2 == mlsd ]] && request=(-X MLSD)
  t=$( { time curl -s --netrc-file "$work/netrc" "${request[@]}" -o "$work/raw.txt" \
           "ftp://127.0.0.1:$(port_of "$1")$folder/" >/dev/null; } 2>&1 )
  read -r wall u s <<<"$t"
  echo "$wall $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }') $(wc -l <"$work/raw.txt")"
}

lower() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "n/a"), (b > 0 ? a / b : 0) }'; }

printf '%-10s %-6s %-5s %8s %8s %9s\n' server tool form wall cpu peak_MiB
for server in "${wanted[@]}"; do
  declare -A best_wall=() best_cpu=() rss=()
  for (( i = 1; i <= runs; i++ )); do
    for form in list mlsd; do
      read -r wall cpu entries kib < <(engine "$server" "$form")
      [[ $entries == 100000 ]] || { echo "$server $form listed $entries entries, not 100000" >&2; exit 1; }
      rss[$form]=$kib
      for key in "engine.$form" "curl.$form"; do
        if [[ $key == curl.* ]]; then
          read -r wall cpu lines < <(raw "$server" "$form")
          # MLSD has no header; proftpd's LIST has no "total" line either.
          (( lines >= 100000 )) || { echo "curl $form got $lines lines from $server" >&2; exit 1; }
        fi
        if [[ -z ${best_wall[$key]:-} ]] || lower "$wall" "${best_wall[$key]}"; then best_wall[$key]=$wall; fi
        if [[ -z ${best_cpu[$key]:-} ]] || lower "$cpu" "${best_cpu[$key]}"; then best_cpu[$key]=$cpu; fi
      done
    done
  done
  for tool in engine curl; do
    for form in list mlsd; do
      peak=-
      [[ $tool == engine ]] && peak=$(awk -v k="${rss[$form]}" 'BEGIN { printf "%.1f", k / 1024 }')
      printf '%-10s %-6s %-5s %8.3f %8.3f %9s\n' "$server" "$tool" "$form" "${best_wall[$tool.$form]}" \
        "${best_cpu[$tool.$form]}" "$peak"
    done
  done
  printf '%-10s mlsd / list: engine %s, curl (server alone) %s\n' "$server" \
    "$(ratio "${best_wall[engine.mlsd]}" "${best_wall[engine.list]}")" \
    "$(ratio "${best_wall[curl.mlsd]}" "${best_wall[curl.list]}")"
  printf '%-10s engine / curl: list %s, mlsd %s\n' "$server" \
    "$(ratio "${best_wall[engine.list]}" "${best_wall[curl.list]}")" \
    "$(ratio "${best_wall[engine.mlsd]}" "${best_wall[curl.mlsd]}")"
done
