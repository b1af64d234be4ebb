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

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs="$(nproc)"
status=0
echo "== tests (release) =="
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" || status=1
echo "== tests (address and undefined-behaviour sanitizers) =="
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE no_sanitizer || status=1
echo "== fuzzing the data-file readers =="
scripts/fuzz.sh 20 || status=1
exit $status
