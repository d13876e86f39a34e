#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with g++, then the
# sanitizer lanes with clang. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --test
jobs=$(nproc)

cmake -S . -B build -DGARNOVE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --no-tests=error

# ThreadSanitizer lane: the tests labelled tsan, in a clang build with -fsanitize=thread.
cmake -S . -B build/sanitize-thread -DGARNOVE_TESTS=ON -DGARNOVE_SANITIZE=thread \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/sanitize-thread -j"$jobs"
ctest --test-dir build/sanitize-thread --output-on-failure -j"$jobs" -L tsan
