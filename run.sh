#!/usr/bin/env bash
# Installs what is missing, builds the engine, generates the demo game and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARDOVIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "No display found. To run headless:"
  echo "  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy build/sardovin -window -basedir build/demo +map start"
  echo "or a dedicated server:"
  echo "  build/sardovin -dedicated -basedir build/demo +map start"
  exit 0
fi
exec build/sardovin -basedir build/demo +map start "$@"
