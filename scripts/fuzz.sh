#!/usr/bin/env bash
# Builds the libFuzzer targets of the data-file readers with clang (tree build-fuzz) and runs
# each for a bounded time, all at once: scripts/fuzz.sh [SECONDS]. Fails on any finding (crash,
# sanitizer report, leak, a single allocation above 256 MB, or an input taking over 10 s); the
# input that caused it is kept under build-fuzz/findings/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="$root/build-fuzz"
targets=(fuzz_icdt_record_form fuzz_icdt_stream_form)

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DIVC_FUZZ=ON >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}" make_fuzz_seeds

seeds="$dir/seeds"
mkdir -p "$seeds/record_form" "$seeds/stream_form" "$dir/findings"
"$dir/tests/fuzz/make_fuzz_seeds" "$seeds/record_form" "$seeds/stream_form"

export QT_QPA_PLATFORM=offscreen
pids=()
for t in "${targets[@]}"; do
  form="${t#fuzz_icdt_}"
  corpus="$dir/corpus/$form"
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
    "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -malloc_limit_mb=256 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$form-" "$corpus" "$seeds/$form" >"$dir/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$dir/${targets[$i]}.log" || true), no finding"
  else
    echo "${targets[$i]}: FINDING (log: $dir/${targets[$i]}.log)"
    tail -n 40 "$dir/${targets[$i]}.log"
    status=1
  fi
done
exit $status
