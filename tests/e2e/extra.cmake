# End-to-end tests: the real program in its own Xvfb, keys through xdotool, the window captured
# with ImageMagick's import, the sound recorded by SDL's disk audio driver. They run the program,
# so they depend on it, and they send the close request through Xlib.
if(TARGET e2eTests)
  find_package(X11 REQUIRED)
  target_sources(e2eTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reference.cpp)
  target_link_libraries(e2eTests PRIVATE X11::X11)
  target_compile_definitions(e2eTests PRIVATE GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")
  add_dependencies(e2eTests garnove)
  # A sound card of another format, preloaded into the program.
  add_library(otherFormatDevice MODULE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/otherFormatDevice.cpp)
  # The SDL headers only: the real SDL_OpenAudio is the program's own, found behind this one.
  target_include_directories(otherFormatDevice PRIVATE ${SDL_INCLUDE_DIRS})
  target_link_libraries(otherFormatDevice PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(e2eTests PRIVATE GARNOVE_OTHER_FORMAT_DEVICE="$<TARGET_FILE:otherFormatDevice>")
  add_dependencies(e2eTests otherFormatDevice)

  # The tests are discovered when CTest runs, so their properties are set by a file CTest reads
  # after the discovered lists: e2eTests_TESTS on the classic SDL 1.2, e2eTests_COMPAT_TESTS on
  # sdl12-compat (tests/CMakeLists.txt). Each test runs an X server and the program beside
  # itself (two processors); every wait inside has its own time-out, the whole test 90 s.
  set(e2eProperties ${CMAKE_CURRENT_BINARY_DIR}/e2eProperties.cmake)
  file(WRITE ${e2eProperties} [=[
foreach(test IN LISTS e2eTests_TESTS e2eTests_COMPAT_TESTS)
  set_tests_properties(${test} PROPERTIES TIMEOUT 90 PROCESSORS 2)
endforeach()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${e2eProperties})
endif()
