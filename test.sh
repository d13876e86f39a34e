#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with g++, the program
# through a private PulseAudio server (the tests labelled pulse), garnove-jack through a jackd
# of each test's own (the tests labelled jack), garnove-jack beside LinkHut in a network namespace
# of its own (the Link lane, labelled link), the browser build in headless Chromium and
# Firefox ESR (web/test.sh), then the clang lanes: AddressSanitizer with UndefinedBehaviorSanitizer
# over every test but the real-time rigs' repeats, ThreadSanitizer over the tests labelled tsan, RealtimeSanitizer over the audio
# callback and garnove-jack's process callback, and a bounded run of each fuzz target. Exits
# non-zero on any failure.
# GARNOVE_FUZZ_SECONDS sets each fuzz target's run (60 s); fuzz/fuzz.cmake gives the longer
# runs, soak.sh the soak.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --test
jobs=$(nproc)
fuzzSeconds=${GARNOVE_FUZZ_SECONDS:-60}
started=$SECONDS
laneTimes=()
laneStart=$SECONDS
lane() { # closes the lane before and opens the next
  laneTimes+=("$(printf '%-40s %4d s' "$currentLane" $((SECONDS - laneStart)))")
  currentLane=$1
  laneStart=$SECONDS
  printf '\n==== %s\n' "$1"
}
currentLane="normal build and tests (g++)"

./scripts/checkLayers.sh # no include runs up the folders' layers
./scripts/checkFormat.sh # every C++ file as .clang-format lays it out
cmake -S . -B build -DGARNOVE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --no-tests=error -LE 'pulse|jack|link'

lane "sound server (PulseAudio)"
ctest --test-dir build --output-on-failure -j"$jobs" --no-tests=error -L pulse

lane "JACK (jackd, dummy backend)"
# Each test runs a jackd of its own, an X server and the program, in real time. Servers
# starting side by side share jackd2's one registry (eight servers at most), and a client now
# and then fails to reach its own server then: one test at a time (each takes two processors).
jackJobs=2
ctest --test-dir build --output-on-failure -j"$jackJobs" --no-tests=error -L jack

lane "Link (LinkHut and garnove-jack in a network namespace of their own)"
ctest --test-dir build --output-on-failure --no-tests=error -L link

lane "browser: emscripten build in headless Chromium and Firefox ESR"
web/test.sh

source scripts/sanitizerClang.sh # clangC, clangCxx and the symbolizer
configure() { # build folder, then cmake options
  local folder=$1
  shift
  cmake -S . -B "build/$folder" -DCMAKE_C_COMPILER="$clangC" -DCMAKE_CXX_COMPILER="$clangCxx" "$@" >/dev/null
}

lane "AddressSanitizer + UBSan ($clangCxx)"
configure sanitize-address -DGARNOVE_TESTS=ON -DGARNOVE_SANITIZE=address
cmake --build build/sanitize-address -j"$jobs"
export ASAN_OPTIONS=strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tests/sanitize/lsan.supp
# Every test but the real-time rigs that the lanes above already ran whole: the sound-server runs
# (but the lost server, whose reconnection is the program's own code) and the runs on
# sdl12-compat are the same code of ours as the end-to-end tests, at minutes a run on two cores.
ctest --test-dir build/sanitize-address --output-on-failure -j"$jobs" --no-tests=error -LE 'jack|link|pulse|compat'
ctest --test-dir build/sanitize-address --output-on-failure -j"$jobs" --no-tests=error -L pulse \
  -R 'ALostServerIsSaid.*ThroughPulse$'
# The JACK tests play in real time: by themselves, so that the rest does not hold up their servers;
# each kind at one period (256 frames), the others being the same code at other sizes.
ctest --test-dir build/sanitize-address --output-on-failure -j"$jackJobs" --no-tests=error -L jack \
  -E '/(64|128|1024)frames'
ctest --test-dir build/sanitize-address --output-on-failure --no-tests=error -L link
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

lane "ThreadSanitizer ($clangCxx)"
configure sanitize-thread -DGARNOVE_TESTS=ON -DGARNOVE_SANITIZE=thread
cmake --build build/sanitize-thread -j"$jobs"
ctest --test-dir build/sanitize-thread --output-on-failure -j"$jobs" -L tsan --no-tests=error

lane "real-time check of the callback"
if echo 'int main() {}' | "$clangCxx" -fsanitize=realtime -x c++ - -o /dev/null 2>/dev/null; then
  configure sanitize-realtime -DGARNOVE_TESTS=ON -DGARNOVE_SANITIZE=realtime
  cmake --build build/sanitize-realtime -j"$jobs" --target realtimeTests jackRealtimeTests
  ctest --test-dir build/sanitize-realtime --output-on-failure -L realtime --no-tests=error
else
  cat >&2 <<EOF

!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!
!!! NO REALTIME SANITIZER: $clangCxx cannot build with -fsanitize=realtime (it needs clang 20
!!! or later: clang-22 and libclang-rt-22-dev, scripts/packages/test-harden.txt).
!!! FALLING BACK to the allocation counter of tests/realtime: it sees heap calls made inside
!!! the callback, but not locks, waits or I/O.
!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!

EOF
  ctest --test-dir build --output-on-failure -L realtime --no-tests=error
fi

lane "fuzzing, ${fuzzSeconds} s a target ($clangCxx)"
configure fuzz -DGARNOVE_TESTS=OFF -DGARNOVE_SANITIZE=address -DGARNOVE_FUZZ=ON
cmake --build build/fuzz -j"$jobs" --target songFileFuzz wavFuzz songTextFuzz
# Each target starts from the committed seeds in a scratch corpus and runs beside the others.
fuzzTarget() { # target, seed folder, longest input, then further libFuzzer options
  local scratch=build/fuzz/run-$1
  rm -rf "$scratch"
  mkdir -p "$scratch/corpus" "$scratch/artifacts"
  build/fuzz/"$1" -max_total_time="$fuzzSeconds" -timeout=30 -rss_limit_mb=3072 -max_len="$3" "${@:4}" \
    -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" "fuzz/corpus/$2" \
    >"$scratch/log" 2>&1
}
fuzzTarget songFileFuzz songFile 46000 &
songPid=$!
fuzzTarget wavFuzz wav 65536 -dict=fuzz/wav.dict &
wavPid=$!
fuzzTarget songTextFuzz songText 80000 -dict=fuzz/songText.dict &
textPid=$!
fuzzStat() { sed -n "s/^stat::$2:[[:space:]]*//p" "$1"; } # log, libFuzzer's final statistic
fuzzFailed=0
for target in songFileFuzz:$songPid wavFuzz:$wavPid songTextFuzz:$textPid; do
  name=${target%%:*}
  log=build/fuzz/run-$name/log
  if wait "${target##*:}"; then
    echo "$name: $(fuzzStat "$log" number_of_executed_units) inputs," \
      "$(fuzzStat "$log" average_exec_per_sec) a second;" \
      "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  else
    fuzzFailed=1
    echo "$name FAILED; the end of $log:" >&2
    grep -v -e '^#[0-9]' -e '^Note:' -e 'libmpg123' "$log" | tail -60 >&2
    ls -l "build/fuzz/run-$name/artifacts" >&2
  fi
done
[ "$fuzzFailed" = 0 ]

lane "all lanes passed"
printf 'Lane times:\n'
printf '  %s\n' "${laneTimes[@]}"
printf '  %-40s %4d s\n' "total" $((SECONDS - started))
