# The sound-server tests: the end-to-end harness with a private PulseAudio server per test, on
# both SDL 1.2 libraries. Each runs an X server, a sound server, a recorder and the program (two
# processors); every wait has its own time-out, the whole test 90 s.
if(TARGET pulseTests)
  find_package(X11 REQUIRED)
  target_sources(pulseTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reference.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/pulse/soundServer.cpp)
  target_link_libraries(pulseTests PRIVATE X11::X11)
  target_compile_definitions(pulseTests PRIVATE GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")
  add_dependencies(pulseTests garnove)

  # The tests are discovered when CTest runs, so their properties come from a file CTest reads
  # after the discovered lists, on the classic SDL 1.2 and on sdl12-compat (tests/CMakeLists.txt).
  set(pulseProperties ${CMAKE_CURRENT_BINARY_DIR}/pulseProperties.cmake)
  file(WRITE ${pulseProperties} [=[
foreach(test IN LISTS pulseTests_TESTS pulseTests_COMPAT_TESTS)
  set_tests_properties(${test} PROPERTIES TIMEOUT 90 PROCESSORS 2)
endforeach()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${pulseProperties})
endif()
