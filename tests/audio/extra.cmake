# The audio stress test: a real SDL audio thread plays while the main thread edits everything it
# may edit. Labelled tsan, so ./test.sh also runs it in the ThreadSanitizer build, where a race
# or any other sanitizer report fails it.
add_executable(audioStress ${CMAKE_CURRENT_SOURCE_DIR}/audio/audioStress.cpp)
target_link_libraries(audioStress PRIVATE garnovelib GTest::gtest GTest::gtest_main)
add_test(NAME AudioStress.BothThreadsStayRaceFree COMMAND audioStress)
garnove_live_audio_test(AudioStress.BothThreadsStayRaceFree "audio;tsan" 180)

# The loop memory's tests hold every loop against the plain model of the end-to-end tests.
# Its header comes with the harness's declarations, which name the program; nothing here runs it.
target_sources(audioTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reference.cpp)
target_compile_definitions(audioTests PRIVATE GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")

# The loop memory given back while a real SDL audio thread plays; labelled tsan like the stress
# test above.
add_executable(loopMemoryStress ${CMAKE_CURRENT_SOURCE_DIR}/audio/loopMemoryStress.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reference.cpp)
target_link_libraries(loopMemoryStress PRIVATE garnovelib GTest::gtest GTest::gtest_main)
target_compile_definitions(loopMemoryStress PRIVATE GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")
add_test(NAME LoopMemoryStress.GivenBackWhileTheSequencerPlaysEveryTempoFrom15To30AndBack COMMAND loopMemoryStress)
garnove_live_audio_test(LoopMemoryStress.GivenBackWhileTheSequencerPlaysEveryTempoFrom15To30AndBack "audio;tsan" 180)

# A tempo jump rendered beside the main thread, in the ThreadSanitizer build too.
add_test(NAME LoopMemory.AJumpRaceFree COMMAND audioTests --gtest_filter=LoopMemory.AJumpTo15*)
set_tests_properties(LoopMemory.AJumpRaceFree PROPERTIES
  ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TSAN_OPTIONS=halt_on_error=1" LABELS "audio;tsan")
