// Reading a WAV file into the device format: 44100 Hz, signed 16-bit little-endian, stereo.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A load watched and stopped from outside.
struct WavLoadControl {
    const std::atomic<bool>* stop; // when another thread sets it, the load stops soon and fails; or null
    char refusal[256];             // the load's own: why the file was refused for what it would cost, or ""
};

// Reads the WAV file `path` into a new buffer allocated with std::malloc, which the caller
// owns and releases with std::free: any common variant (8- to 32-bit integer or float PCM,
// EXTENSIBLE, big-endian, ADPCM, any channel count and rate) converted to the device format,
// and a file already in that format byte for byte. Returns false, leaving *data and *len
// untouched, when no reader accepts the file, it holds no whole frame, its audio runs longer
// than ten minutes, or its headers show that it would cost more than a load may
// (sourceOverLimits: then before anything is decoded, with the reason in SDL's error text and
// in `control`'s refusal). Any one thread at a time per file; on a thread SDL did not start,
// SDL's error text is the main thread's. Main thread, or a load's own thread.
bool loadWavFile(const char* path, uint8_t** data, uint32_t* len, WavLoadControl* control = nullptr);
