# The browser build's FreeType text is checked here against the desktop's SDL_ttf, pixel by pixel.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_sources(platformTests PRIVATE ${CMAKE_SOURCE_DIR}/platform/web/freetypeText.cpp)
target_link_libraries(platformTests PRIVATE PkgConfig::FREETYPE)

# The desktop's screens for the browser lane (web/test/browserTest.mjs).
add_executable(webScreenDump ${CMAKE_CURRENT_SOURCE_DIR}/platform/screenDump.cpp)
target_link_libraries(webScreenDump PRIVATE garnovelib)
target_sources(platformTests PRIVATE ${CMAKE_SOURCE_DIR}/platform/web/browserKeys.cpp)
target_sources(platformTests PRIVATE ${CMAKE_SOURCE_DIR}/platform/web/ringLead.cpp)
target_sources(platformTests PRIVATE ${CMAKE_SOURCE_DIR}/platform/web/ringTakeBack.cpp)

# The take-back of the ring against a worklet on another thread, in the ThreadSanitizer build too.
add_test(NAME RingTakeBack.RaceFree COMMAND platformTests --gtest_filter=RingTakeBackTest.TheWorklet*)
set_tests_properties(RingTakeBack.RaceFree PROPERTIES
  ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;TSAN_OPTIONS=halt_on_error=1" LABELS "platform;tsan")
