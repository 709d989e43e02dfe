#!/usr/bin/env bash
# Builds everything with the thread sanitizer into ./build-tsan and runs the core tests and the
# window tests of start-up, the update check, the upload and the merge under it, each test in a
# process of its own (see the README's "Sanitizers"), with the suppressions of tests/tsan.supp.
# Any report fails its test. KV_JOBS sets the parallel jobs of the build and of the tests; more
# arguments go to ctest (e.g. -R Backup to run fewer tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KV_JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE_THREAD=ON -DKV_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --parallel "$jobs"

# A child process started by Qt leaves the sanitizer believing that the test's process forked
# with threads running; it then keeps watching only the threads started before (see the README).
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp die_after_fork=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd build-tsan
status=0
ctest --output-on-failure --parallel "$jobs" --timeout 1200 -L core "$@" || status=1
ctest --output-on-failure --parallel "$jobs" --timeout 1200 -L gui \
  -R '^(Windows|ProgramRun|ExchangeCommands|UpdateCommands|SlowUpdateServer)\.' "$@" || status=1
exit "$status"
