// One period of the engine's sound as JACK's ports take it: the engine's callback run for the
// frames asked for and converted to float (s / 32768), at 44100 Hz as it is and at any other
// server rate through the resampler. The process callback (platform/jack/jackAudio.cpp) and the
// benchmarks call it.
#pragma once

#include <cstdint>

#include "audio/playback.h" // GARNOVE_NONBLOCKING

constexpr uint32_t maxPeriodFrames = 8192; // the longest period JACK runs

// Prepares the periods for a server at `rate` Hz: the resampler, when the rate is not the
// engine's. False when there is no resampler to it. Main thread, while no period is rendered.
bool preparePeriods(uint32_t rate);
// Frames from the engine's frame to the port's, the resampler's delay (0 at 44100 Hz). Any
// thread, once prepared.
uint32_t periodDelayFrames();
// Writes `frames` (at most maxPeriodFrames) frames of the engine's sound to `left` and `right`.
// Audio thread, with the audio lock taken: real-time safe.
void renderPeriod(float* left, float* right, uint32_t frames) GARNOVE_NONBLOCKING;
