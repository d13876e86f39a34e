# garnove-jack: the instrument's library over a JACK client (platform/jack/). A period of the
# engine's sound on float ports, with the resampler, is a library of its own that the
# benchmarks use too. The client's objects define SDL's audio calls, so they go into the
# program whole, as an object library.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack samplerate)
add_library(garnoveJackPeriod STATIC ${CMAKE_SOURCE_DIR}/platform/jack/jackPeriod.cpp
  ${CMAKE_SOURCE_DIR}/platform/jack/resampler.cpp)
target_link_libraries(garnoveJackPeriod PUBLIC garnovelib PkgConfig::JACK)
add_library(garnoveJack OBJECT ${CMAKE_SOURCE_DIR}/platform/jack/jackAudio.cpp
  ${CMAKE_SOURCE_DIR}/platform/jack/jackMidi.cpp ${CMAKE_SOURCE_DIR}/platform/jack/midiCommands.cpp)
target_link_libraries(garnoveJack PUBLIC garnoveJackPeriod)
# The Link session (Debian's header-only ableton-link-dev, on asio).
find_package(AbletonLink REQUIRED CONFIG PATHS /usr/share/cmake/AbletonLinkConfig)
target_sources(garnoveJack PRIVATE ${CMAKE_SOURCE_DIR}/platform/jack/linkSession.cpp
  ${CMAKE_SOURCE_DIR}/platform/jack/jackTransport.cpp)
target_link_libraries(garnoveJack PUBLIC Ableton::Link)
add_executable(garnove-jack ${CMAKE_SOURCE_DIR}/platform/jack/jackMain.cpp)
target_link_libraries(garnove-jack PRIVATE garnoveJack)
