# WAV reading beyond SDL's loader: libsndfile for the variants SDL refuses, libsamplerate to
# bring other rates to the device rate.
pkg_check_modules(WAVLIBS REQUIRED IMPORTED_TARGET sndfile samplerate)
target_link_libraries(garnovelib PUBLIC PkgConfig::WAVLIBS)
# The resampler matches its model bit for bit only when each multiply and add rounds on its own.
set_source_files_properties(${CMAKE_SOURCE_DIR}/song/sincResample.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
