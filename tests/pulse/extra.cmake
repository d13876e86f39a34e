# The sound-server tests: the end-to-end harness with a private PulseAudio server per test. Each
# runs an X server, a sound server, a recorder and the program (two processors); every wait has
# its own time-out, the whole test 90 s. garnove_sound_server_tests registers them once more,
# with a name suffix and one extra environment variable, e.g. for another SDL library.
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

  # garnove_sound_server_tests(SUFFIX FILTER VARIABLE): the tests FILTER selects (a GoogleTest
  # filter) once more, their names ending in SUFFIX, with VARIABLE ("NAME=value") set.
  function(garnove_sound_server_tests suffix filter variable)
    string(MAKE_C_IDENTIFIER "pulseTests${suffix}_TESTS" list)
    gtest_discover_tests(pulseTests
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_SUFFIX "${suffix}"
      TEST_FILTER "${filter}"
      TEST_LIST ${list}
      PROPERTIES ENVIRONMENT "${variable}")
    garnove_sound_server_properties(${list})
  endfunction()
  # On sdl12-compat, SDL 1.2's interface over SDL 2, as some desktops ship it: so far the start
  # without a server; the scenarios that play wait for the harness to drive its windows.
  if(EXISTS /usr/lib/x86_64-linux-gnu/sdl12-compat/libSDL-1.2.so.0)
    garnove_sound_server_tests(.sdl12compat "SoundServer.*" GARNOVE_TEST_SDL_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/sdl12-compat)
  endif()
endif()
