#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -DGARNOVE_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target garnoveBench
cd build/run
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ../bench/garnoveBench "$@"
