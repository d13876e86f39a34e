# The drum sample the program reads at start-up: run/drum_sample.wav.
add_executable(drumSample ${CMAKE_CURRENT_LIST_DIR}/drumSample.cpp ${CMAKE_CURRENT_LIST_DIR}/synth.cpp)
target_link_libraries(drumSample PRIVATE garnovelib)
add_custom_command(OUTPUT ${GARNOVE_RUN_DIR}/drum_sample.wav
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GARNOVE_RUN_DIR}
  COMMAND drumSample ${GARNOVE_RUN_DIR}/drum_sample.wav
  DEPENDS drumSample
  COMMENT "Generating run/drum_sample.wav")
add_custom_target(runDrumSample ALL DEPENDS ${GARNOVE_RUN_DIR}/drum_sample.wav)
add_dependencies(runDir runDrumSample)
