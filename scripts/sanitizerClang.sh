# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this
# Sourced by test.sh and soak.sh: the clang of the sanitizer lanes, clang 22 where it is
# installed (RealtimeSanitizer needs 20 or later), and llvm-symbolizer for readable reports.
clangC=clang
clangCxx=clang++
if command -v clang++-22 >/dev/null; then
  clangC=clang-22
  clangCxx=clang++-22
fi
symbolizer=$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer || true)
export ASAN_SYMBOLIZER_PATH=$symbolizer TSAN_SYMBOLIZER_PATH=$symbolizer RTSAN_SYMBOLIZER_PATH=$symbolizer
