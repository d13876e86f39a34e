# garnove-song: inspects song files and renders them to WAV, from the same library as the
# instrument.
add_executable(garnove-song ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
target_link_libraries(garnove-song PRIVATE garnovelib)
