# The JACK lane: garnove-jack through the end-to-end harness on a jackd of each test's own
# (dummy backend, private server name), recorded by a client of the test's own; keys pressed
# through XTest for the key-to-sound stamps. Labelled jack, and left out of the normal lane.
if(TARGET jackTests)
  garnove_program_tests(jackTests ${CMAKE_CURRENT_SOURCE_DIR}/jack/jackWorld.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/jack/midiSource.cpp)
  pkg_check_modules(JACKTEST REQUIRED IMPORTED_TARGET xtst)
  target_link_libraries(jackTests PRIVATE garnoveJackPeriod PkgConfig::JACKTEST)
  target_compile_definitions(jackTests PRIVATE GARNOVE_JACK_PROGRAM="$<TARGET_FILE:garnove-jack>")
  add_dependencies(jackTests garnove-jack)
  # The demo once through PipeWire's JACK: the test binary under pw-jack, which puts PipeWire's
  # libjack first for it and for the program it starts.
  add_test(NAME JackPipeWire.TheDemoPlaysByteForByte
    COMMAND pw-jack -s 44100 -p 256 $<TARGET_FILE:jackTests> --gtest_also_run_disabled_tests
      --gtest_filter=JackWorld.DISABLED_ThroughPipeWiresJackTheDemoPlaysByteForByte)
  set_tests_properties(JackPipeWire.TheDemoPlaysByteForByte PROPERTIES
    LABELS jack TIMEOUT 90 PROCESSORS 2 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

# The real-time check of the process callback, in the RealtimeSanitizer build (labelled
# realtime, run by the real-time lane of ./test.sh with its own jackd); the same run in the
# ThreadSanitizer build checks the audio lock the process callback shares with the main thread
# (labelled tsan).
if(GARNOVE_SANITIZE STREQUAL "realtime" OR GARNOVE_SANITIZE STREQUAL "thread")
  set(jackCheckLabel realtime)
  if(GARNOVE_SANITIZE STREQUAL "thread")
    set(jackCheckLabel tsan)
  endif()
  add_executable(jackRealtimeTests ${CMAKE_CURRENT_SOURCE_DIR}/jack/jackRealtime.cpp)
  target_link_libraries(jackRealtimeTests PRIVATE garnoveJack GTest::gtest GTest::gtest_main)
  # Its Link peers meet in a network namespace of the test's own.
  foreach(jackCheck TheProcessCallbackThroughBothModesTempoChangesRendersAndTransport
      CyclesMissedUnderTheLockKeepTheEngineOnTheServersFrames)
    add_test(NAME JackRealtime.${jackCheck} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns.sh
      $<TARGET_FILE:jackRealtimeTests> --gtest_filter=JackRealtime.${jackCheck})
    set_tests_properties(JackRealtime.${jackCheck} PROPERTIES
      LABELS ${jackCheckLabel} TIMEOUT 120
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TSAN_OPTIONS=halt_on_error=1")
  endforeach()
endif()
