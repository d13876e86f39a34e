# libFuzzer targets, built with GARNOVE_FUZZ=ON and clang, best together with
# GARNOVE_SANITIZE=address: the library gets libFuzzer's coverage instrumentation and each
# target links libFuzzer's own main. ./test.sh runs each for 60 s from the seeds in
# fuzz/corpus/ (makeCorpus.py wrote them). A longer run, here for an hour, keeping what it finds:
#   cmake -S . -B build/fuzz -DGARNOVE_FUZZ=ON -DGARNOVE_SANITIZE=address -DGARNOVE_TESTS=OFF \
#     -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22
#   cmake --build build/fuzz --target songFileFuzz wavFuzz songTextFuzz
#   mkdir -p build/fuzz/found/songFile build/fuzz/crashes
#   build/fuzz/songFileFuzz -max_total_time=3600 -max_len=46000 -timeout=30 -rss_limit_mb=3072 \
#     -artifact_prefix=build/fuzz/crashes/ build/fuzz/found/songFile fuzz/corpus/songFile
# (wavFuzz likewise with -max_len=65536 -dict=fuzz/wav.dict and fuzz/corpus/wav, songTextFuzz
# with -max_len=65536 -dict=fuzz/songText.dict and fuzz/corpus/songText; -jobs=N -workers=N for
# more cores).
# A crash file replays with: build/fuzz/songFileFuzz build/fuzz/crashes/crash-...
option(GARNOVE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT GARNOVE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "GARNOVE_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
endif()

target_compile_options(garnovelib PRIVATE -fsanitize=fuzzer-no-link
  -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/coverageIgnore.txt)
# The compiler does not see the list as an input: a change to it rebuilds the library.
get_target_property(librarySources garnovelib SOURCES)
set_source_files_properties(${librarySources} TARGET_DIRECTORY garnovelib PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/coverageIgnore.txt)
foreach(fuzzTarget songFileFuzz wavFuzz)
  add_executable(${fuzzTarget} ${CMAKE_CURRENT_LIST_DIR}/${fuzzTarget}.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzzHarness.cpp)
  target_compile_options(${fuzzTarget} PRIVATE -fsanitize=fuzzer
    -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/coverageIgnore.txt)
  target_link_options(${fuzzTarget} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${fuzzTarget} PRIVATE garnovelib)
  target_compile_definitions(${fuzzTarget} PRIVATE GARNOVE_RUN_DIR="${GARNOVE_RUN_DIR}")
  add_dependencies(${fuzzTarget} runFont)
endforeach()

# The song text's reader, from the song tool's library, which is defined after this file: its
# coverage instrumentation is added once the whole project is read.
add_executable(songTextFuzz ${CMAKE_CURRENT_LIST_DIR}/songTextFuzz.cpp)
target_compile_options(songTextFuzz PRIVATE -fsanitize=fuzzer)
target_link_options(songTextFuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(songTextFuzz PRIVATE garnovecli)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL target_compile_options garnovecli PRIVATE
  -fsanitize=fuzzer-no-link)
