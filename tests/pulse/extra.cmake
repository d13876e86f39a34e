# The sound-server tests: the end-to-end harness with a private PulseAudio server per test. Each
# runs an X server, a sound server, a recorder and the program (two processors); every wait has
# its own time-out, the whole test 90 s.
if(TARGET pulseTests)
  find_package(X11 REQUIRED)
  target_sources(pulseTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reference.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/pulse/soundServer.cpp)
  target_link_libraries(pulseTests PRIVATE X11::X11)
  target_compile_definitions(pulseTests PRIVATE GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")
  add_dependencies(pulseTests garnove)

  # The tests are discovered when CTest runs, so their properties come from a file CTest reads
  # after the discovered list.
  function(garnove_sound_server_properties list)
    set(properties ${CMAKE_CURRENT_BINARY_DIR}/${list}Properties.cmake)
    file(WRITE ${properties} "
foreach(test IN LISTS ${list})
  set_tests_properties(\${test} PROPERTIES LABELS pulse TIMEOUT 90 PROCESSORS 2)
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
  endfunction()
  garnove_sound_server_properties(pulseTests_TESTS)

  # On sdl12-compat too (garnove_tests_on_both_sdl, tests/CMakeLists.txt), so far the start
  # without a server. The scenarios that play are left out there: sdl12-compat's pulse driver
  # keeps about one device buffer in the server (110 ms, where the classic one keeps 280 ms),
  # and on a busy machine the server reports an underrun of the program's stream now and then,
  # which leaves a gap in a recording these tests check frame by frame.
  garnove_tests_on_both_sdl(pulseTests pulse "SoundServer.*")
  garnove_sound_server_properties(pulseTests_COMPAT_TESTS)
endif()
