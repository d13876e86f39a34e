# The sound-server tests: the end-to-end harness with a private PulseAudio server per test, on
# both SDL 1.2 libraries. Each runs an X server, a sound server, a recorder and the program.
if(TARGET pulseTests)
  garnove_program_tests(pulseTests ${CMAKE_CURRENT_SOURCE_DIR}/pulse/soundServer.cpp)
endif()
