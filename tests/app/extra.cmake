# The start-up process tests run the real program, some with a preloaded shim library that
# fails a start-up call or queues events (see startupShim.cpp).
add_library(startupShim SHARED ${CMAKE_CURRENT_LIST_DIR}/startupShim.cpp)
target_link_libraries(startupShim PRIVATE PkgConfig::SDL ${CMAKE_DL_LIBS})
add_dependencies(appTests startupShim garnove)
target_compile_definitions(appTests PRIVATE GARNOVE_SHIM="$<TARGET_FILE:startupShim>")

# The key commands against a running audio thread; see keysStress.cpp.
add_executable(keysStress ${CMAKE_CURRENT_LIST_DIR}/keysStress.cpp)
target_link_libraries(keysStress PRIVATE garnovelib GTest::gtest GTest::gtest_main)
target_compile_definitions(keysStress PRIVATE
  GARNOVE_RUN_DIR="${GARNOVE_RUN_DIR}" GARNOVE_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(keysStress runDir)
add_test(NAME KeysStress.KeysAgainstTheAudioThread COMMAND keysStress)
garnove_live_audio_test(KeysStress.KeysAgainstTheAudioThread "app;tsan" 180)

# Song loads in the running instrument, against its audio thread; see songLoadLive.cpp.
add_executable(songLoadLive ${CMAKE_CURRENT_LIST_DIR}/songLoadLive.cpp ${CMAKE_CURRENT_LIST_DIR}/../e2e/reference.cpp)
target_link_libraries(songLoadLive PRIVATE garnovelib GTest::gtest GTest::gtest_main)
target_compile_definitions(songLoadLive PRIVATE
  GARNOVE_RUN_DIR="${GARNOVE_RUN_DIR}" GARNOVE_PROGRAM="$<TARGET_FILE:garnove>")
add_dependencies(songLoadLive runDir)
foreach(liveTest TheMainLoopRunsWhileASongLoadsAndTheSongSwitchesOverWhole ASecondLoadReplacesTheFirstAndAnFKeyLoadFollowsTheSong)
  add_test(NAME SongLoadLive.${liveTest} COMMAND songLoadLive --gtest_filter=SongLoadLive.${liveTest})
  garnove_live_audio_test(SongLoadLive.${liveTest} "app;tsan" 300)
endforeach()
