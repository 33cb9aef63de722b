#!/usr/bin/env bash
# Builds Tarnwick with a sanitizer and runs its tests against the real FTP
# servers, the way scripts/test.sh runs the normal build.
#
#   bash scripts/sanitize.sh address   # AddressSanitizer + UBSan, every test, in build-asan/
#   bash scripts/sanitize.sh thread    # ThreadSanitizer + UBSan, the threaded tests, in build-tsan/
#
# Any sanitizer report ends the test program with a non-zero status, so the
# test fails and so does this script. TARN_ASAN_BUILD_DIR / TARN_TSAN_BUILD_DIR
# choose other build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
case "$kind" in
  address) build="${TARN_ASAN_BUILD_DIR:-build-asan}" ;;
  thread) build="${TARN_TSAN_BUILD_DIR:-build-tsan}" ;;
  *)
    echo "usage: bash scripts/sanitize.sh address|thread" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tarnwick-ccache}"
support="$PWD/tests/support"

# The benchmarks are not tests; they are left out of sanitizer builds.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_SANITIZER="$kind" -DTARN_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

# UBSan is built with -fno-sanitize-recover, so its first report ends the
# program; these options make it print where.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

ctest_args=(--test-dir "$build" --output-on-failure -j "$(nproc)")
prefix=()
case "$kind" in
  address)
    export ASAN_OPTIONS="halt_on_error=1:exitcode=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
    ;;
  thread)
    export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$support/tsan.supp:print_suppressions=0"
    # Only the programs whose code runs on several threads: the pump, sockets
    # and frame bus (platform), the control connection and transfers (engine),
    # the folders filled by the session thread (folders), the browse session
    # (session), the transfer items and progress (transfer) and the Qt frame
    # bus and windows (ui), and the programs of other folders labelled
    # "threaded" (tarn_add_test's LABELS): the SFTP client and its channels
    # (sftp_tests). app and model run on one thread; interop drives the same
    # engine code as engine and session from the test's thread (its only
    # other threads are watchdogs that set a cancel event) and is the slowest
    # program, so the ASan run covers it, as it covers every SFTP program.
    ctest_args+=(-L '^(platform|engine|folders|session|transfer|ui|threaded)$')
    # gcc 12's ThreadSanitizer cannot map its shadow memory when the kernel
    # randomises mmap addresses with more than 28 bits; the test programs then
    # run without address randomisation.
    if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
      prefix=(setarch "$(uname -m)" -R)
    fi
    ;;
esac

bash tests/support/ftp-servers.sh run --big -- \
  bash tests/support/sshd.sh run --big -- \
  "${prefix[@]}" ctest "${ctest_args[@]}"
