# End-to-end tests: the real program in its own Xvfb, keys through xdotool, the window captured
# with ImageMagick's import, the sound recorded by SDL's disk audio driver. They run the program,
# so they depend on it, and they send the close request through Xlib.
if(TARGET e2eTests)
  garnove_program_tests(e2eTests)
  # A sound card of another format, preloaded into the program.
  add_library(otherFormatDevice MODULE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/otherFormatDevice.cpp)
  # The SDL headers only: the real SDL_OpenAudio is the program's own, found behind this one.
  target_include_directories(otherFormatDevice PRIVATE ${SDL_INCLUDE_DIRS})
  target_link_libraries(otherFormatDevice PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(e2eTests PRIVATE GARNOVE_OTHER_FORMAT_DEVICE="$<TARGET_FILE:otherFormatDevice>")
  add_dependencies(e2eTests otherFormatDevice)
endif()
