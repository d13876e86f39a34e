#!/usr/bin/env bash
# Installs what is missing, builds, and starts the instrument in its working folder build/run/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -DGARNOVE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build/run
exec ../garnove "$@"
