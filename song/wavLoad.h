// Reading a WAV file into the device format: 44100 Hz, signed 16-bit little-endian, stereo.
#pragma once

#include <cstdint>

// Reads the WAV file `path` into a new buffer allocated with std::malloc, which the caller
// owns and releases with std::free. Returns false, leaving *data and *len untouched, when the
// file cannot be read or holds no audio. Main thread.
bool loadWavFile(const char* path, uint8_t** data, uint32_t* len);
