# Run by CPack after staging the packages, before it builds the .debs (CPACK_PRE_BUILD_SCRIPTS).
# The program runs on the classic SDL 1.2 (libsdl1.2debian) and on sdl12-compat, which
# libsdl1.2-compat-shim puts in the classic library's place. dpkg-shlibdeps, which CPack runs in
# the staging folder, reads debian/shlibs.local there first, so this entry makes libSDL-1.2 ask
# for either package. CPack removes the folder before packing.
# garnove-jack's JACK library likewise: jackd2's or PipeWire's (which provides libjack0's).
# Each package is staged in a folder of its own below the temporary directory.
file(GLOB staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(folder ${CPACK_TEMPORARY_DIRECTORY} ${staged})
  if(IS_DIRECTORY ${folder})
    file(WRITE ${folder}/debian/shlibs.local
      "libSDL-1.2 0 libsdl1.2debian (>= 1.2.15) | libsdl1.2-compat-shim\nlibjack 0 libjack-jackd2-0 (>= 1.9.10) | libjack0\n")
  endif()
endforeach()
