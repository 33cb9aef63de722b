#!/usr/bin/env bash
# Builds Tarnwick and runs every test. Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The compiler cache lives outside the checkout, so a fresh clone rebuilds fast.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwick-ccache}"
build="${TARN_BUILD_DIR:-build}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# The interoperability tests talk to real FTP servers on loopback: the script
# starts them around the test run and always stops them again.
bash tests/support/ftp-servers.sh run --big -- \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
