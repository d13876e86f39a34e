#!/usr/bin/env bash
# The soak, a separate command and not part of ./test.sh: the whole program in the
# ThreadSanitizer build, started as it starts in a scratch folder with the demo kit, plays at
# full speed (SDL's disk driver with SDL_DISKAUDIODELAY=0, into a pipe that it counts) while
# random key presses, typed names, song and sample loads and bursts of tempo keys come through
# its main loop. Usage: ./soak.sh [MINUTES], 20 by default. Prints how much sound was played;
# a race, a crash, a hang (MINUTES + 10 at the most) or silence fails it.
set -euo pipefail
cd "$(dirname "$0")"
minutes=${1:-20}
./scripts/deps.sh --test
source scripts/sanitizerClang.sh # clangC, clangCxx and the symbolizer
cmake -S . -B build/sanitize-thread -DGARNOVE_TESTS=ON -DGARNOVE_SANITIZE=thread \
  -DCMAKE_C_COMPILER="$clangC" -DCMAKE_CXX_COMPILER="$clangCxx" >/dev/null
cmake --build build/sanitize-thread -j"$(nproc)" --target garnoveSoak
# A copy of its own, so that builds in the meantime leave the running program alone.
mkdir -p build/soak
cp build/sanitize-thread/garnoveSoak build/soak/garnoveSoak
echo "soak: $minutes minutes"
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 \
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  timeout --signal=KILL $((minutes * 60 + 600)) build/soak/garnoveSoak $((minutes * 60)) || status=$?
case $status in
  0) echo "soak: passed: no race, no crash" ;;
  137) echo "soak: FAILED: still running $((minutes + 10)) minutes in, killed" ;;
  *) echo "soak: FAILED with status $status" ;;
esac
exit "$status"
