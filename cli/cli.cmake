# garnove-song: inspects song files, renders them, and turns them into JSON text and back, from
# the same library as the instrument. Its commands are a library of their own, which the
# program, its tests and the benchmarks link; only the tool needs cairo (the song map), libsmf
# (MIDI files) and nlohmann-json (the song as text).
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

# The song as JSON text (dump and build).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(garnovecli PRIVATE nlohmann_json::nlohmann_json)
