// Writing WAV files in the device format: the one header writer of the song tool, the asset
// generators and the tests.
#pragma once

#include <cstdint>

constexpr uint32_t wavHeaderBytes = 44;

// The 44-byte header of a 44100 Hz 16-bit stereo PCM WAV file holding `audioBytes` bytes.
// Any thread.
void wavHeader(uint8_t (&header)[wavHeaderBytes], uint32_t audioBytes);

// Whether `audioBytes` of audio fit the 32-bit sizes of a WAV file. Any thread.
bool fitsWavFile(uint64_t audioBytes);
