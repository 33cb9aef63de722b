#!/usr/bin/env bash
# Installs what is missing, builds tarn, starts a demo FTP site on loopback
# and runs tarn on it. When tarn exits the site is stopped and its files are
# removed, so nothing is left running. Usage: bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwick-ccache}"
build="${TARN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tarn

source scripts/demo-env.sh
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarn-demo-XXXXXX")
trap 'set +e; demo_stop; rm -rf "$demo_dir"' EXIT
trap 'exit 130' INT TERM
demo_start "$demo_dir"
echo "demo FTP site on 127.0.0.1:$DEMO_PORT; starting tarn $DEMO_URL"
"$build/ui/tarn" "$DEMO_URL"
