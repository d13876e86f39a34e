// Reading a WAV file into the device format: 44100 Hz, signed 16-bit little-endian, stereo.
#pragma once

#include <cstdint>

// Reads the WAV file `path` into a new buffer allocated with std::malloc, which the caller
// owns and releases with std::free: any common variant (8- to 32-bit integer or float PCM,
// EXTENSIBLE, big-endian, ADPCM, any channel count and rate) converted to the device format,
// and a file already in that format byte for byte. Returns false, leaving *data and *len
// untouched, when no reader accepts the file, it holds no whole frame, or its audio runs
// longer than ten minutes. Main thread.
bool loadWavFile(const char* path, uint8_t** data, uint32_t* len);
