# WAV reading beyond SDL's loader: libsndfile for the variants SDL refuses, libsamplerate to
# bring other rates to the device rate.
pkg_check_modules(WAVLIBS REQUIRED IMPORTED_TARGET sndfile samplerate)
target_link_libraries(garnovelib PUBLIC PkgConfig::WAVLIBS)
