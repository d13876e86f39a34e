# The demo kit in run/: four loops and demo.lll, the song that plays them.
add_executable(demoKit ${CMAKE_CURRENT_LIST_DIR}/demoKit.cpp ${CMAKE_CURRENT_LIST_DIR}/synth.cpp)
target_link_libraries(demoKit PRIVATE garnovelib)
set(demoKitFiles beat.wav bass.wav chords.wav lead.wav demo.lll)
list(TRANSFORM demoKitFiles PREPEND ${GARNOVE_RUN_DIR}/)
add_custom_command(OUTPUT ${demoKitFiles}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GARNOVE_RUN_DIR}
  COMMAND demoKit ${GARNOVE_RUN_DIR}
  DEPENDS demoKit
  COMMENT "Generating the demo kit in run/")
add_custom_target(runDemoKit ALL DEPENDS ${demoKitFiles})
add_dependencies(runDir runDemoKit)
