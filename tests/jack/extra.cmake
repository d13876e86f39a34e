# The JACK lane: garnove-jack through the end-to-end harness on a jackd of each test's own
# (dummy backend, private server name), recorded by a client of the test's own; keys pressed
# through XTest for the key-to-sound stamps. Labelled jack, and left out of the normal lane.
if(TARGET jackTests)
  garnove_program_tests(jackTests ${CMAKE_CURRENT_SOURCE_DIR}/jack/jackWorld.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/jack/midiSource.cpp ${CMAKE_SOURCE_DIR}/platform/jack/resampler.cpp)
  pkg_check_modules(JACKTEST REQUIRED IMPORTED_TARGET jack samplerate xtst)
  target_link_libraries(jackTests PRIVATE PkgConfig::JACKTEST)
  target_compile_definitions(jackTests PRIVATE GARNOVE_JACK_PROGRAM="$<TARGET_FILE:garnove-jack>")
  add_dependencies(jackTests garnove-jack)
endif()
