# Install rules and the Debian package (CPack, `./package.sh`). Installed layout, under the prefix:
#   bin/garnove                   the launcher: makes the user's working folder, starts the program there
#   lib/garnove/garnove           the program itself
#   bin/garnove-song              the command-line song tool, when this tree builds it
#   share/garnove/                what the launcher copies into the working folder: every WAV and
#                                 song generated into build/run/, and fixedsys.ttf, a link to the
#                                 Terminus font of fonts-terminus
#   share/man/man1/               garnove(1), garnove-song(1)
#   share/applications/, share/icons/hicolor/<size>/apps/   the desktop entry and its icon
#   share/doc/garnove/            copyright, changelog
# garnove-jack is a package of its own (the component jack), so that the plain instrument does
# not pull in libjack: bin/garnove-jack (the same launcher), lib/garnove/garnove-jack, its manual
# page and desktop entry, share/doc/garnove-jack/.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(GARNOVE_PROGRAM_DIR lib/garnove)
set(GARNOVE_ASSET_DIR ${CMAKE_INSTALL_DATADIR}/garnove)
set(GARNOVE_MAINTAINER "Garnove developers <garnove@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(packagingDir ${CMAKE_CURRENT_LIST_DIR})
set(packagingOut ${CMAKE_BINARY_DIR}/packaging)

# The launcher finds the program and the assets relative to itself, so an unpacked tree
# (dpkg -x, a DESTDIR) runs wherever it lies.
file(RELATIVE_PATH GARNOVE_LAUNCHER_TO_ASSETS /${CMAKE_INSTALL_BINDIR} /${GARNOVE_ASSET_DIR})
foreach(GARNOVE_LAUNCHER_NAME garnove garnove-jack)
  file(RELATIVE_PATH GARNOVE_LAUNCHER_TO_PROGRAM /${CMAKE_INSTALL_BINDIR} /${GARNOVE_PROGRAM_DIR}/${GARNOVE_LAUNCHER_NAME})
  configure_file(${packagingDir}/garnove.in ${packagingOut}/${GARNOVE_LAUNCHER_NAME} @ONLY)
endforeach()

# Manual pages and the changelog are installed compressed, without timestamps (gzip -n).
find_program(GARNOVE_GZIP gzip REQUIRED)
set(packagingGzFiles)
function(garnoveGzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\""
      ${GARNOVE_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(packagingGzFiles ${packagingGzFiles} ${output} PARENT_SCOPE)
endfunction()
foreach(page garnove garnove-song garnove-jack)
  garnoveGzip(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${packagingOut}/${page}.1.gz)
endforeach()
garnoveGzip(${packagingDir}/changelog ${packagingOut}/changelog.gz)
add_custom_target(garnovePackagingFiles ALL DEPENDS ${packagingGzFiles})

install(PROGRAMS ${packagingOut}/garnove DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS garnove RUNTIME DESTINATION ${GARNOVE_PROGRAM_DIR})
install(CODE "set(GARNOVE_RUN_DIR \"${GARNOVE_RUN_DIR}\")
set(GARNOVE_ASSET_DIR \"${GARNOVE_ASSET_DIR}\")
set(GARNOVE_FONT_SOURCE \"${GARNOVE_FONT_SOURCE}\")")
install(SCRIPT ${packagingDir}/installAssets.cmake)
install(FILES ${packagingOut}/garnove.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packagingDir}/garnove.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${GARNOVE_ICON_SIZES})
  install(FILES ${GARNOVE_ICON_DIR}/${size}x${size}/garnove.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${packagingDir}/copyright ${packagingOut}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(PROGRAMS ${packagingOut}/garnove-jack DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT jack)
install(TARGETS garnove-jack RUNTIME DESTINATION ${GARNOVE_PROGRAM_DIR} COMPONENT jack)
install(FILES ${packagingOut}/garnove-jack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT jack)
install(FILES ${packagingDir}/garnove-jack.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT jack)
install(FILES ${packagingDir}/copyright ${packagingOut}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/garnove-jack COMPONENT jack)

# garnove-song may be defined after this file is read, so its rules wait for the end of the
# top-level CMakeLists.
function(garnoveInstallSongTool)
  if(TARGET garnove-song)
    install(TARGETS garnove-song RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${packagingOut}/garnove-song.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
cmake_language(DEFER CALL garnoveInstallSongTool)

# The Debian package: garnove_<version>_<arch>.deb. dpkg-shlibdeps finds the runtime libraries'
# packages (SDL, SDL_ttf, libsndfile, libsamplerate, the C++ runtime), SDL 1.2 as the classic
# library or sdl12-compat's shim; the font comes from fonts-terminus.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME garnove)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GARNOVE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live instrument for cutting up and remixing audio loops")
set(CPACK_PACKAGE_DESCRIPTION "\
Garnove is played entirely from the computer keyboard, in one window of
coloured text. Up to four WAV recordings sit in sample slots; forty sample
tracks each cut a slice from one slot and repeat it to fill an eight-beat
loop, and a drum channel hits every beat. All tracks play one measure at a
time, so they stay aligned.
.
In performance mode single keys mute and unmute tracks while the loops run;
in sequencer mode a pattern grid of 1024 steps decides, measure by measure,
which tracks sound. Songs are saved as .lll files. A demo kit of four loops
and a song that uses them is included.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GARNOVE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-terminus)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL 1.2 as either of the libraries distributions ship: see sdlDepends.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${packagingDir}/sdlDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Two packages: garnove (everything without a component) and garnove-jack, which needs
# garnove's assets and a JACK library, jackd2's or PipeWire's (sdlDepends.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified jack)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME garnove)
set(CPACK_DEBIAN_JACK_PACKAGE_NAME garnove-jack)
set(CPACK_DEBIAN_JACK_PACKAGE_DEPENDS "garnove (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_JACK_DESCRIPTION "\
Garnove is a live instrument for cutting up and remixing audio loops, played
entirely from the computer keyboard. garnove-jack is the same instrument with
its sound on a JACK server (jackd2 or PipeWire's JACK): a client with two
output ports, connected to the first physical playback ports, that can be
routed into any other JACK program and plays a key within one period.")
# Install with DESTDIR under the real prefix, so the font link is computed for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
