# The Debian package as a user gets it: built with CPack from this build tree, unpacked with
# dpkg -x into build/tests/packagingWork/ (never installed on the machine), checked with lintian,
# desktop-file-validate and man, and its launcher started under Xvfb.
set(pkgCheck ${CMAKE_CURRENT_SOURCE_DIR}/packaging/checkPackage.sh)
string(REPLACE ";" " " pkgIconSizes "${GARNOVE_ICON_SIZES}")
set(pkgEnv
  GARNOVE_BINARY_DIR=${CMAKE_BINARY_DIR}
  GARNOVE_SOURCE_DIR=${CMAKE_SOURCE_DIR}
  GARNOVE_RUN_DIR=${GARNOVE_RUN_DIR}
  GARNOVE_VERSION=${PROJECT_VERSION}
  "GARNOVE_ICON_SIZES=${pkgIconSizes}"
  PKG_WORK=${CMAKE_CURRENT_BINARY_DIR}/packagingWork
  GARNOVE_SDL12_COMPAT_DIR=${GARNOVE_SDL12_COMPAT_DIR})

add_test(NAME packaging.deb COMMAND bash ${pkgCheck} deb $<TARGET_EXISTS:garnove-song>)
set_tests_properties(packaging.deb PROPERTIES FIXTURES_SETUP garnoveDeb)
foreach(check lintian desktop folder run jack)
  add_test(NAME packaging.${check} COMMAND bash ${pkgCheck} ${check})
  set_tests_properties(packaging.${check} PROPERTIES FIXTURES_REQUIRED garnoveDeb)
endforeach()
add_test(NAME packaging.man COMMAND bash ${pkgCheck} man)
set_tests_properties(packaging.deb packaging.lintian packaging.desktop packaging.folder
  packaging.run packaging.man packaging.jack PROPERTIES ENVIRONMENT "${pkgEnv}" LABELS packaging TIMEOUT 300)

# The icon test reads the drawn PNGs with zlib, a decoder of its own, and runs makeIcon again.
if(TARGET packagingTests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(packagingTests PRIVATE ZLIB::ZLIB)
  target_compile_definitions(packagingTests PRIVATE
    GARNOVE_ICON_TOOL="$<TARGET_FILE:makeIcon>" GARNOVE_ICON_DIR="${GARNOVE_ICON_DIR}"
    GARNOVE_ICON_SIZES="${pkgIconSizes}")
  add_dependencies(packagingTests garnoveIcon makeIcon)
endif()
