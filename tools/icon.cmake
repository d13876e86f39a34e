# The desktop icon, drawn by makeIcon at every size the package installs into the hicolor theme.
# Outputs: ${GARNOVE_ICON_DIR}/<size>x<size>/garnove.png for each of GARNOVE_ICON_SIZES.
find_package(ZLIB REQUIRED)
add_executable(makeIcon ${CMAKE_CURRENT_LIST_DIR}/makeIcon.cpp)
target_link_libraries(makeIcon PRIVATE ZLIB::ZLIB)

set(GARNOVE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(GARNOVE_ICON_SIZES 48 256)
set(iconFiles)
foreach(size ${GARNOVE_ICON_SIZES})
  set(iconFile ${GARNOVE_ICON_DIR}/${size}x${size}/garnove.png)
  add_custom_command(OUTPUT ${iconFile}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GARNOVE_ICON_DIR}/${size}x${size}
    COMMAND makeIcon ${size} ${iconFile}
    DEPENDS makeIcon
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND iconFiles ${iconFile})
endforeach()
add_custom_target(garnoveIcon ALL DEPENDS ${iconFiles})

# The install rules and the tests live in other folders.
set(GARNOVE_ICON_DIR ${GARNOVE_ICON_DIR} PARENT_SCOPE)
set(GARNOVE_ICON_SIZES ${GARNOVE_ICON_SIZES} PARENT_SCOPE)
