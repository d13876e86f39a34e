#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail. Then the sound latency: key
# press to first sound through a private PulseAudio server (bench/soundLatency.py).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -DGARNOVE_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target garnoveBench garnove
(cd build/run && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ../bench/garnoveBench "$@")
echo
python3 bench/soundLatency.py build
