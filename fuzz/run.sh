#!/usr/bin/env bash
# Builds the fuzz targets with clang in BUILD and runs each for SECONDS from
# its committed seeds. New inputs go to BUILD/corpus/<target>, never into the
# committed seeds; a crash, a hang or a leak is kept in BUILD/artifacts/<target>
# and makes the run fail after every target has had its turn.
#   fuzz/run.sh [BUILD [SECONDS [JOBS]]]   (CMAKE_FLAGS adds configure options)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc)}
targets=(text_fuzzer normal_form_fuzzer header_fuzzer result_page_fuzzer regex_fuzzer regex_dialect_fuzzer json_fuzzer)

# shellcheck disable=SC2086 # CMAKE_FLAGS holds several options
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DZHILAN_GUI=OFF -DZHILAN_FUZZ=ON \
  ${CMAKE_FLAGS:-}
cmake --build "$build" --target fuzzers -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# Reports end the input at once; the leak checker runs after every input.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds}s"
  # -timeout: one input may take this long before it counts as a hang; the
  # JSON object's own watchdog stops a script after 5 seconds.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$build/$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$build/$target.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "No fuzz target found a problem."
