#!/usr/bin/env bash
# Builds every libFuzzer target under build/fuzz (clang, ASan+UBSan) and runs each for SECONDS.
# FUZZ_SEED fixes the fuzzer's random seed and FUZZ_RUNS caps the inputs per target, so that a
# run (such as CI's) explores the same inputs every time.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSARDOVIN_FUZZ=ON -DSARDOVIN_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)"
shopt -s nullglob
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
opts=(-max_total_time="$secs" -print_final_stats=0 -artifact_prefix=build/fuzz/)
[ -n "${FUZZ_SEED:-}" ] && opts+=(-seed="$FUZZ_SEED")
[ -n "${FUZZ_RUNS:-}" ] && opts+=(-runs="$FUZZ_RUNS")
for t in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$t")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  echo "fuzz $name: ${secs}s"
  "$t" "${opts[@]}" "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 ||
    { tail -50 "build/fuzz/$name.log"; echo "fuzz $name: FAILED"; exit 1; }
done
echo "fuzz: all targets passed"
