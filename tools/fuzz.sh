#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ (or $BUILD_DIR) and runs each for FUZZ_SECONDS (default 10) from its seed corpus
# (tools/fuzz-seeds.js). Fails on the first finding; a crashing input is left in the build folder.
#   bash tools/fuzz.sh                 every harness
#   FUZZ_SECONDS=600 bash tools/fuzz.sh fuzz_picture
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-10}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBUSINESS_FUZZ=ON -DBUSINESS_ADDONS=OFF -DBUSINESS_TESTS=OFF -DBUSINESS_BENCH=OFF
fi
cmake --build "$build_dir"
rm -rf "$build_dir/seeds"
node tools/fuzz-seeds.js "$build_dir/seeds"

harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/fuzz/ubsan.supp}
for h in "${harnesses[@]}"; do
  corpus="$build_dir/corpus/$h"
  mkdir -p "$corpus"
  seeds="$build_dir/seeds/${h#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "== $h: ${seconds}s"
  status=0
  # Findings (crash-*, leak-*, timeout-*, oom-*) are written into the build folder.
  "$build_dir/tests/fuzz/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build_dir/$h-" -print_final_stats=1 "$corpus" $seeds >"$build_dir/$h.log" 2>&1 ||
    status=$?
  tail -n 25 "$build_dir/$h.log"
  if [ "$status" -ne 0 ]; then
    echo "$h found a fault (exit status $status)" >&2
    exit 1
  fi
done
echo "fuzz: ${#harnesses[@]} passed, 0 failed"
