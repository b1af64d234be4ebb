#!/usr/bin/env bash
# The test command: sets up if needed, builds the normal and the sanitizer trees, checks the
# formatting, runs every test in both trees, then fuzzes the file readers for a short while.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
scripts/check-format.sh

scripts/build.sh "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/build.sh "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DIVC_SANITIZE=ON
# The third tree, ThreadSanitizer: only the race test. Its cases are listed when ctest would run
# them, not at build time, since the build runs no sanitized program outside setarch.
race_test=test_core_note_map_race
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIVC_TSAN=ON \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$root/build-tsan" --parallel "$(nproc)" --target "$race_test"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs="$(nproc)"
status=0
echo "== tests (release) =="
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" || status=1
echo "== tests (address and undefined-behaviour sanitizers) =="
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE no_sanitizer || status=1
echo "== race test (thread sanitizer) =="
# GCC 12's ThreadSanitizer cannot map its shadow memory when the kernel randomises mmap with
# more than 28 bits; without randomisation (setarch -R) it always can.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R "$root/build-tsan/tests/core/$race_test" || status=1
else
  echo "skipped: this system does not let setarch turn off address randomisation, which the"
  echo "thread sanitizer of this compiler needs on kernels with more than 28 bits of it"
fi
echo "== fuzzing the data-file readers =="
scripts/fuzz.sh 20 || status=1
exit $status
