#!/usr/bin/env bash
# Folder trees: 2,000 files of 4 KB in 20 folders, downloaded and uploaded
# through tarn's document and browse session (one connection, as a user's
# Download of a folder does), and by lftp's sequential `mirror` and
# `mirror -R` on the same trees in the same run, against the loopback
# vsftpd of tests/support/ftp-servers.sh.
#
#   bash bench/folder_transfers.sh
#
# Variables: TARN_BUILD_DIR (default build), RUNS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARN_BUILD_DIR:-build}
runs=${RUNS:-3}
servers=tests/support/ftp-servers.sh

command -v lftp >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lftp </dev/null
}
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j2 folder_transfers_bench >/dev/null

work=$(mktemp -d /var/tmp/tarn-folder-bench.XXXXXX)
cleanup() {
  [[ -n ${TARN_FTP_HOME:-} ]] && rm -rf "$TARN_FTP_HOME/bench-tree" "$TARN_FTP_HOME/up-tree" "$TARN_FTP_HOME/lftp-up"
  rm -rf "$work"
  bash "$servers" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
bash "$servers" start vsftpd >/dev/null
eval "$(bash "$servers" env)"
port=$TARN_FTP_VSFTPD_PORT

# The two trees: 20 folders of 100 files of 4 KB.
python3 - "$TARN_FTP_HOME/bench-tree" "$work/up-tree" <<'PY'
import os, sys
for root in sys.argv[1:]:
    for d in range(1, 21):
        folder = os.path.join(root, "d%02d" % d)
        os.makedirs(folder, exist_ok=True)
        for f in range(1, 101):
            with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
                out.write(bytes((d * 131 + f * 7 + i) % 256 for i in range(4096)))
PY
chown -R --reference="$TARN_FTP_HOME/pub" "$TARN_FTP_HOME/bench-tree"

umask 077
lftp_script() {
  printf 'set ftp:ssl-allow no\nset ftp:passive-mode on\nopen -u %s,%s -p %s 127.0.0.1\n%s\nbye\n' \
    "$TARN_FTP_USER" "$TARN_FTP_PASS" "$port" "$1" >"$work/lftp.script"
}
umask 022
seconds() { awk "BEGIN { printf \"%.2f\", $2 - $1 }"; }

for run in $(seq "$runs"); do
  echo "run $run"
  rm -rf "$work/out" "$TARN_FTP_HOME/up-tree" && mkdir -p "$work/out"
  "$build/bench/folder_transfers_bench" "$port" "$TARN_FTP_USER" "$TARN_FTP_PASS" /bench-tree "$work/out" \
    "$work/up-tree" / 2000

  rm -rf "$work/lftp-down" "$TARN_FTP_HOME/lftp-up"
  lftp_script "mirror /bench-tree $work/lftp-down"
  start=$(date +%s.%N); lftp -f "$work/lftp.script"; end=$(date +%s.%N)
  down=$(seconds "$start" "$end")
  lftp_script "mirror -R $work/up-tree /lftp-up"
  start=$(date +%s.%N); lftp -f "$work/lftp.script"; end=$(date +%s.%N)
  echo "lftp: download $(find "$work/lftp-down" -type f | wc -l) files $down s, upload $(seconds "$start" "$end") s"
done
