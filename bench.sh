#!/usr/bin/env bash
# Builds and runs the benchmarks; they print figures and never fail. Arguments go to the
# benchmark program (for example --benchmark_filter=Premix). Then the real program's CPU use,
# stopped and playing, from its threads' run times (bench/processCpu.sh), the memory it holds
# across a tempo walk to 15 and back (bench/processMemory.sh), and the sound latency: key press
# to first sound through a private PulseAudio server (bench/soundLatency.py), and through JACK:
# the JACK lane's key-to-sound test on a jackd of its own at each period; the Link lane's drum
# hits against LinkHut's clicks over two minutes, and a peer's tempo change to the first measure
# at it; last the browser page's figures from its lane (web/test.sh).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --test # Google Benchmark; Xvfb and xdotool for the CPU figures
cmake -S . -B build -DGARNOVE_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target garnoveBench garnove garnove-jack jackTests linkPeer midiClockSource
(
  cd build/run
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  ../bench/garnoveBench --benchmark_filter=-BM_HeldTempoKey "$@"
  # The first visit to tempo 15 is only the first when nothing before it in the process went there.
  ../bench/garnoveBench --benchmark_filter=BM_HeldTempoKey
  # Long sample loads as a 2-core machine does them (the resampling shares out its blocks).
  echo "nproc: $(nproc); sample loads on 2 cores:"
  taskset -c 0,1 ../bench/garnoveBench --benchmark_filter='BM_(Load(TenMinutes|AtTheResample)|StopOf)' || true
)
echo
bench/processCpu.sh build/garnove build/run
echo
bench/processMemory.sh build/garnove build/run
echo
python3 bench/soundLatency.py build
echo
echo "Key to sound through JACK (the dummy backend, XTest key presses stamped on JACK's clock):"
ctest --test-dir build -R 'AMuteKey' -j4 -V 2>/dev/null | grep -o 'key to sound at .*' || true
echo
echo "Link: the Link lane with its recording against LinkHut two minutes long, tempo changes from"
echo "both sides in it (in a network namespace of its own):"
GARNOVE_LINK_ONSET_SECONDS=120 tests/netns.sh tests/link/linkLane.sh build/garnove-jack build/run \
  build/tests/linkPeer build/tests/midiClockSource 2>&1 | grep -E -A3 '^drum hits against|tempo change from' || true
echo
# The browser page's figures (its WebAssembly memory among them), from the browser lane, with the
# two-minute demo and a ten-minute 96 kHz sample, which the lane itself keeps shorter.
GARNOVE_WEB_DEMO_SECONDS=120 GARNOVE_WEB_LONG_SAMPLE_SECONDS=600 web/test.sh | sed -n '/^Files:/,$p' || true
