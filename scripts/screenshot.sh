#!/usr/bin/env bash
# Starts tarn under Xvfb against the demo FTP site and saves a screenshot.
# Usage: bash scripts/screenshot.sh [out.png]   (default: tarn.png)
# Needs a built tree (bash scripts/run.sh or the test command builds one).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-tarn.png}")
build="${TARN_BUILD_DIR:-build}"
[ -x "$build/ui/tarn" ] || { echo "build tarn first: $build/ui/tarn is missing" >&2; exit 1; }

source scripts/demo-env.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-shot-XXXXXX")
xvfb_pid=
tarn_pid=
cleanup() {
  set +e
  if [ -n "$tarn_pid" ]; then kill "$tarn_pid" 2>/dev/null; wait "$tarn_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  demo_stop
  rm -rf "$work"
}
trap cleanup EXIT
demo_start "$work"

# A free display number: the first without a lock file.
display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

"$build/ui/tarn" "$DEMO_URL" >"$work/tarn.log" 2>&1 &
tarn_pid=$!
# Give the window time to appear and the log to fill.
sleep "${TARN_SHOT_DELAY:-3}"
kill -0 "$tarn_pid" || { echo "tarn ended early:" >&2; cat "$work/tarn.log" >&2; exit 1; }
import -window root "$out"
echo "saved $out"
