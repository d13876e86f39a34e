# Song loads against a live audio thread: SDL's disk driver writes to /dev/null with no delay,
# so the callback runs back to back. Labelled tsan, so ./test.sh also runs them in the
# ThreadSanitizer build, where a race or any other sanitizer report fails them.
add_executable(songLive ${CMAKE_CURRENT_SOURCE_DIR}/song/songLive.cpp)
target_link_libraries(songLive PRIVATE garnovelib GTest::gtest GTest::gtest_main)
target_compile_definitions(songLive PRIVATE GARNOVE_RUN_DIR="${GARNOVE_RUN_DIR}")
add_dependencies(songLive runDir)
foreach(liveTest ALoadKeepsTheModeAndThePosition StrangeFilesLoadPlayAndDraw)
  add_test(NAME SongLive.${liveTest} COMMAND songLive --gtest_filter=SongLive.${liveTest})
  garnove_live_audio_test(SongLive.${liveTest} "song;tsan" 600)
endforeach()

# Sample loads on threads of their own, in the ThreadSanitizer build too.
add_test(NAME SampleLoads.RaceFree COMMAND songTests --gtest_filter=SampleLoads.*)
set_tests_properties(SampleLoads.RaceFree PROPERTIES
  ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TSAN_OPTIONS=halt_on_error=1" LABELS "song;tsan")

# Resampling in blocks on threads of its own, in the ThreadSanitizer build too.
add_test(NAME SincResample.RaceFree
  COMMAND songTests --gtest_filter=SincResample.TheLoadersBlocks*:SincResample.AStopEnds*)
set_tests_properties(SincResample.RaceFree PROPERTIES
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1" LABELS "song;tsan")
