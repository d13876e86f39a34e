# garnove-song: inspects song files, renders them, and turns them into JSON text and back, from
# the same library as the instrument. Its commands are a library of their own, which the
# program, its tests and the benchmarks link; only the tool needs cairo (the song map), libsmf
# (MIDI files) and nlohmann-json (the song as text).
include(GNUInstallDirs)
file(GLOB cliSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cli/*.cpp)
list(REMOVE_ITEM cliSources ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
add_library(garnovecli STATIC ${cliSources})
target_link_libraries(garnovecli PUBLIC garnovelib)

add_executable(garnove-song ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
target_link_libraries(garnove-song PRIVATE garnovecli)

# The encoders of render and stems: FLAC through libFLAC, Ogg Vorbis through libvorbisenc, MP3
# through LAME, which ships no pkg-config file.
pkg_check_modules(ENCODERLIBS REQUIRED IMPORTED_TARGET flac vorbisenc vorbis ogg)
find_library(GARNOVE_LAME_LIBRARY mp3lame REQUIRED)
find_path(GARNOVE_LAME_INCLUDE lame/lame.h REQUIRED)
target_link_libraries(garnovecli PRIVATE PkgConfig::ENCODERLIBS ${GARNOVE_LAME_LIBRARY})
target_include_directories(garnovecli PRIVATE ${GARNOVE_LAME_INCLUDE})

# MIDI files through libsmf; the song map through cairo, its text through FreeType.
pkg_check_modules(CLILIBS REQUIRED IMPORTED_TARGET smf cairo cairo-ft freetype2)
target_link_libraries(garnovecli PUBLIC PkgConfig::CLILIBS)

# Where an installed tool finds the instrument's font when none is beside the song: relative to
# its own folder, as the launcher finds the assets, so that any prefix or unpacked tree works.
file(RELATIVE_PATH GARNOVE_TOOL_TO_ASSETS /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/garnove)
# From the build tree, the tool finds it in the build's working folder, beside the program.
file(RELATIVE_PATH GARNOVE_TOOL_TO_RUN ${CMAKE_BINARY_DIR} ${GARNOVE_RUN_DIR})
target_compile_definitions(garnovecli PRIVATE GARNOVE_TOOL_TO_ASSETS="${GARNOVE_TOOL_TO_ASSETS}"
  GARNOVE_TOOL_TO_RUN="${GARNOVE_TOOL_TO_RUN}")

# The song as JSON text (dump and build).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(garnovecli PRIVATE nlohmann_json::nlohmann_json)
