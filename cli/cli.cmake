# garnove-song: inspects song files, renders them to WAV offline, and turns them into JSON text
# and back, from the same library as the instrument. Its command line and the JSON form are a
# library of their own, which the tool and its tests link.
find_package(nlohmann_json 3 REQUIRED)
add_library(garnovecli STATIC ${CMAKE_SOURCE_DIR}/app/songTool.cpp ${CMAKE_SOURCE_DIR}/cli/songText.cpp)
target_link_libraries(garnovecli PUBLIC garnovelib PRIVATE nlohmann_json::nlohmann_json)
add_executable(garnove-song ${CMAKE_SOURCE_DIR}/cli/garnoveSong.cpp)
target_link_libraries(garnove-song PRIVATE garnovecli)
