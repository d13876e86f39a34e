# garnove-jack: the instrument's library over a JACK client (platform/jack/). The client's
# objects define SDL's audio calls, so they go into the program whole, as an object library
# that the program and the JACK tests link.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack samplerate)
add_library(garnoveJack OBJECT ${CMAKE_SOURCE_DIR}/platform/jack/jackAudio.cpp
  ${CMAKE_SOURCE_DIR}/platform/jack/resampler.cpp ${CMAKE_SOURCE_DIR}/platform/jack/jackMidi.cpp)
target_link_libraries(garnoveJack PUBLIC garnovelib PkgConfig::JACK)
add_executable(garnove-jack ${CMAKE_SOURCE_DIR}/platform/jack/jackMain.cpp)
target_link_libraries(garnove-jack PRIVATE garnoveJack)
