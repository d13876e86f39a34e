# The soak program (soak.cpp), built only when asked for: soak.sh builds it in the
# ThreadSanitizer build and runs it for a long time. Not part of ./test.sh.
add_executable(garnoveSoak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(garnoveSoak PRIVATE garnovelib)
target_compile_definitions(garnoveSoak PRIVATE GARNOVE_RUN_DIR="${GARNOVE_RUN_DIR}")
add_dependencies(garnoveSoak runDir)
