# The song tool's tests run the real program as well, and parse its JSON report.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(cliTests PRIVATE garnovecli nlohmann_json::nlohmann_json)
add_dependencies(cliTests garnove-song)
target_compile_definitions(cliTests PRIVATE GARNOVE_SONG_TOOL="$<TARGET_FILE:garnove-song>")
