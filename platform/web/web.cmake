# The browser build, configured by ./web.sh with emcmake: emscripten's SDL 1.2, with the SDL_ttf
# calls over FreeType and SDL's key events completed (platform/web/), and FreeType, libsndfile
# and libsamplerate built for the browser into GARNOVE_WEB_PREFIX (found through pkg-config).
set(GARNOVE_WEB_PREFIX "" CACHE PATH "Where ./web.sh installed the browser builds of the libraries")
set(GARNOVE_WEB_KIT "" CACHE PATH "The working folder's files the page preloads")
# With threads (garnove.js, for isolated pages) the engine fills the worklet's ring on a thread of
# its own; without (garnove-single.js) the page has no shared memory and SDL plays as before.
option(GARNOVE_WEB_THREADS "Build the page's program with threads" ON)
if(GARNOVE_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${GARNOVE_WEB_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
list(APPEND CMAKE_FIND_ROOT_PATH ${GARNOVE_WEB_PREFIX}) # where the libraries are found, beside the sysroot
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_library(garnoveWebSdl INTERFACE)
target_compile_options(garnoveWebSdl INTERFACE -sUSE_SDL=1)
target_link_libraries(garnoveWebSdl INTERFACE PkgConfig::FREETYPE)
set(GARNOVE_SDL garnoveWebSdl)

function(garnove_web_page)
  file(GLOB webSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/*.cpp)
  target_sources(garnovelib PRIVATE ${webSources})
  if(GARNOVE_WEB_THREADS)
    set_target_properties(garnove PROPERTIES OUTPUT_NAME garnove SUFFIX .js)
    # One worker ready at start for the ring's thread. The memory grows as without threads: the
    # slower JavaScript access to a growable shared memory that emscripten warns of touches only
    # the page's own calls, and the ring lies in the program's static data, which every view of
    # the memory covers.
    target_link_options(garnove PRIVATE -sPTHREAD_POOL_SIZE=1 -Wno-pthreads-mem-growth -sENVIRONMENT=web,worker)
  else()
    set_target_properties(garnove PROPERTIES OUTPUT_NAME garnove-single SUFFIX .js)
    target_link_options(garnove PRIVATE -sENVIRONMENT=web)
  endif()
  set(events ${CMAKE_SOURCE_DIR}/platform/web/sdlEvents.js)
  # The main loop and the prompt's loop sleep in SDL_Delay: ASYNCIFY lets them yield to the page.
  # The memory starts at 96 MB and grows as slower tempos need longer loops (it never shrinks).
  target_link_options(garnove PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB
    -sINITIAL_MEMORY=100663296 -sEXPORTED_FUNCTIONS=_main,_garnoveTimedTempoChange,_SDL_GetError -sFORCE_FILESYSTEM=1 -lidbfs.js
    -sEXPORTED_RUNTIME_METHODS=FS,IDBFS,addRunDependency,removeRunDependency,UTF8ToString
    --js-library ${events} --preload-file ${GARNOVE_WEB_KIT}@/kit)
  set_property(TARGET garnove APPEND PROPERTY LINK_DEPENDS ${events})
  # The page's functions the program calls: the working folder's files are brought in from the
  # page's storage as they are opened, SDL_Delay ends at a key press, a long sample read lets the
  # page run between its blocks; all three wait.
  set(pageCalls ${CMAKE_SOURCE_DIR}/platform/web/browserPage.js)
  target_link_options(garnove PRIVATE "SHELL:--js-library ${pageCalls}" -sASYNCIFY_IMPORTS=garnoveBrowserBringFile,garnoveBrowserSleep,garnoveBrowserLetPageRun)
  set_property(TARGET garnove APPEND PROPERTY LINK_DEPENDS ${pageCalls})
endfunction()
