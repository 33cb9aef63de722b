#!/usr/bin/env bash
# Builds Tarnwick and runs every test: the normal build first, then the
# AddressSanitizer/UBSan and ThreadSanitizer builds (scripts/sanitize.sh).
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The compiler cache lives outside the checkout, so a fresh clone rebuilds fast.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwick-ccache}"
build="${TARN_BUILD_DIR:-build}"

# (Chained with &&: `set -e` does not apply inside a function run under ||.)
normal_suite() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" &&
    # The interoperability tests talk to real FTP servers and a real SSH
    # server on loopback: the scripts start them around the test run and
    # always stop them again.
    bash tests/support/ftp-servers.sh run --big -- \
      bash tests/support/sshd.sh run --big -- \
      ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}

# Every suite runs even when an earlier one fails; the script fails if any did.
failed=()
normal_suite || failed+=("normal")
bash scripts/sanitize.sh address || failed+=("address")
bash scripts/sanitize.sh thread || failed+=("thread")

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed suites: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: the normal, address and thread suites all passed"
