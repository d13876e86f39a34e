# Run by CPack after staging the package, before it builds the .deb (CPACK_PRE_BUILD_SCRIPTS).
# The program runs on the classic SDL 1.2 (libsdl1.2debian) and on sdl12-compat, which
# libsdl1.2-compat-shim puts in the classic library's place. dpkg-shlibdeps, which CPack runs in
# the staging folder, reads debian/shlibs.local there first, so this entry makes libSDL-1.2 ask
# for either package. CPack removes the folder before packing.
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local
  "libSDL-1.2 0 libsdl1.2debian (>= 1.2.15) | libsdl1.2-compat-shim\n")
