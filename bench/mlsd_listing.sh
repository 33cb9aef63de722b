#!/usr/bin/env bash
# Listing benchmark: a folder of 100,000 empty files listed by the engine
# with LIST and with MLSD (after FEAT), each into the listing file and parsed
# into entries, on the loopback servers of tests/support/ftp-servers.sh that
# offer MLSD (proftpd by default: pure-ftpd lists at most 10,000 entries).
#
#   bash bench/mlsd_listing.sh [SERVER...]
#
# Prints, per server, the best wall and CPU seconds of RUNS runs (default 3)
# of each form, the peak memory, and the ratio MLSD / LIST. Builds
# bench/ftp_transfer; starts the servers (which resets the test account's
# home) and stops them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
build=${TARN_BUILD_DIR:-build}
servers_script=tests/support/ftp-servers.sh
wanted=("$@")
(( ${#wanted[@]} )) || wanted=(proftpd)

[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j1 ftp_transfer >/dev/null
engine=$build/bench/ftp_transfer

cleanup() {
  [[ -n ${TARN_FTP_HOME:-} ]] && rm -rf "$TARN_FTP_HOME/bench-many"
  bash "$servers_script" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

bash "$servers_script" start "${wanted[@]}" >/dev/null
eval "$(bash "$servers_script" env)"
mkdir "$TARN_FTP_HOME/bench-many"
(cd "$TARN_FTP_HOME/bench-many" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)
chown -R "$TARN_FTP_USER:$TARN_FTP_USER" "$TARN_FTP_HOME/bench-many"

# run SERVER FORM: one listing; prints "wall cpu entries rss".
run() {
  local key out
  key=TARN_FTP_$(echo "$1" | tr 'a-z' 'A-Z' | tr -d '-')_PORT
  out=$("$engine" "${!key}" "$TARN_FTP_USER" "$2" /bench-many)
  sed -E 's/.*wall_s=([0-9.]+) cpu_s=([0-9.]+) bytes=[0-9]+ entries=([0-9]+) maxrss_kib=([0-9]+).*/\1 \2 \3 \4/' <<<"$out"
}

printf '%-10s %-5s %8s %8s %9s\n' server form wall cpu peak_MiB
for server in "${wanted[@]}"; do
  declare -A best_wall=() best_cpu=() rss=()
  for (( i = 1; i <= runs; i++ )); do
    for form in list mlsd; do
      read -r wall cpu entries kib < <(run "$server" "$form")
      [[ $entries == 100000 ]] || { echo "$server $form listed $entries entries, not 100000" >&2; exit 1; }
      if [[ -z ${best_wall[$form]:-} ]] || awk -v a="$wall" -v b="${best_wall[$form]}" 'BEGIN { exit !(a < b) }'; then
        best_wall[$form]=$wall
      fi
      if [[ -z ${best_cpu[$form]:-} ]] || awk -v a="$cpu" -v b="${best_cpu[$form]}" 'BEGIN { exit !(a < b) }'; then
        best_cpu[$form]=$cpu
      fi
      rss[$form]=$kib
    done
  done
  for form in list mlsd; do
    printf '%-10s %-5s %8.3f %8.3f %9.1f\n' "$server" "$form" "${best_wall[$form]}" "${best_cpu[$form]}" \
      "$(awk -v k="${rss[$form]}" 'BEGIN { print k / 1024 }')"
  done
  printf '%-10s mlsd / list: wall %s\n' "$server" \
    "$(awk -v a="${best_wall[mlsd]}" -v b="${best_wall[list]}" 'BEGIN { printf "%.2f", a / b }')"
done
