#!/usr/bin/env bash
# Builds the engine, the tools and the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/asan and runs every test through CTest, then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSARDOVIN_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$(nproc)"
# Leak checking stays on by default; test programs that open a GL context turn it off in their own
# defaults (Mesa's drivers leak at exit), which an ASAN_OPTIONS naming detect_leaks would override.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 300
if [ "${SARDOVIN_SKIP_FUZZ:-0}" != 1 ]; then
  FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_RUNS=${FUZZ_RUNS:-20000} fuzz/run.sh "${SARDOVIN_FUZZ_SECONDS:-10}"
fi
