# garnove-song: inspects song files and renders them, from the same library as the instrument.
# Its commands are a library of their own, which the program, its tests and the benchmarks
# link; only the tool needs cairo (the song map) and libsmf (MIDI files).
include(GNUInstallDirs)
file(GLOB cliSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cli/*.cpp)
list(REMOVE_ITEM cliSources ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
add_library(garnovecli STATIC ${CMAKE_SOURCE_DIR}/app/songTool.cpp ${cliSources})
target_link_libraries(garnovecli PUBLIC garnovelib)

add_executable(garnove-song ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
target_link_libraries(garnove-song PRIVATE garnovecli)

# MIDI files through libsmf.
pkg_check_modules(CLILIBS REQUIRED IMPORTED_TARGET smf)
target_link_libraries(garnovecli PUBLIC PkgConfig::CLILIBS)
