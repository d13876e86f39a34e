# The start-up process tests run the real program, some with a preloaded shim library that
# fails a start-up call or queues events (see startupShim.cpp).
add_library(startupShim SHARED ${CMAKE_CURRENT_LIST_DIR}/startupShim.cpp)
target_link_libraries(startupShim PRIVATE PkgConfig::SDL ${CMAKE_DL_LIBS})
add_dependencies(appTests startupShim garnove)
target_compile_definitions(appTests PRIVATE GARNOVE_SHIM="$<TARGET_FILE:startupShim>")
