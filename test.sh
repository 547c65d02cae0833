#!/usr/bin/env bash
# Builds the engine, the tools and the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/asan and runs every test through CTest, then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSARDOVIN_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 300
if [ "${SARDOVIN_SKIP_FUZZ:-0}" != 1 ]; then
  FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_RUNS=${FUZZ_RUNS:-20000} fuzz/run.sh "${SARDOVIN_FUZZ_SECONDS:-10}"
fi
