#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark; each prints
# "bench <name>: ratio <r> (<ours> vs <reference>)".
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSARDOVIN_BENCH=ON -DSARDOVIN_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
shopt -s nullglob
for b in build/release/bench/*_bench; do
  "$b"
done
