# Install-time part of the install rules: the working-folder assets into share/garnove/.
# Every WAV and song file that the build generated into the working folder is installed, found
# by glob when the install runs, so a new asset needs no edit here. The font is not copied:
# share/garnove/fixedsys.ttf is a relative link to the Terminus font of fonts-terminus.
# Set before this runs: GARNOVE_RUN_DIR, GARNOVE_ASSET_DIR, GARNOVE_FONT_SOURCE.

file(GLOB garnoveAssets LIST_DIRECTORIES false "${GARNOVE_RUN_DIR}/*.wav" "${GARNOVE_RUN_DIR}/*.lll")
if(NOT EXISTS "${GARNOVE_RUN_DIR}/drum_sample.wav")
  message(FATAL_ERROR "${GARNOVE_RUN_DIR}/drum_sample.wav is missing: build the project before installing it")
endif()
set(garnoveAssetDest "${CMAKE_INSTALL_PREFIX}/${GARNOVE_ASSET_DIR}")
file(INSTALL DESTINATION "${garnoveAssetDest}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES ${garnoveAssets})

file(RELATIVE_PATH garnoveFontLink "${garnoveAssetDest}" "${GARNOVE_FONT_SOURCE}")
set(garnoveFontPath "${garnoveAssetDest}/fixedsys.ttf")
message(STATUS "Installing: $ENV{DESTDIR}${garnoveFontPath} -> ${garnoveFontLink}")
file(CREATE_LINK "${garnoveFontLink}" "$ENV{DESTDIR}${garnoveFontPath}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${garnoveFontPath}")
