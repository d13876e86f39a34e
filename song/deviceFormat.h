// The one audio format of the system: every sample slot, loop buffer, premix and device buffer
// holds signed 16-bit little-endian samples, two interleaved channels, at 44100 frames a second.
#pragma once

#include <cstdint>

constexpr int deviceRate = 44100; // frames per second
constexpr int deviceChannels = 2;
constexpr uint32_t deviceFrameBytes = 4;
constexpr uint32_t deviceBytesPerSecond = deviceRate * deviceFrameBytes;
constexpr int deviceBufferFrames = 8192; // what the audio device is asked to take at a time
// What the device asks of the callback at a time.
constexpr uint32_t deviceBufferBytes = deviceBufferFrames * deviceFrameBytes;
