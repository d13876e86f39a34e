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
// Whether the server's rate is not the engine's, so that a period's frames are not the
// engine's. Any thread, once prepared.
bool periodResamples();
// What a period plays between its pieces: given the period's frames and a render(from, count)
// that runs the engine over frames [from, from + count) of it, it runs the whole period in
// pieces and acts between them (MIDI events at their frames); given a null render (the frames
// are not the engine's) it acts at once. Audio thread: real-time safe.
using PeriodRender = void (*)(uint32_t from, uint32_t count);
using PeriodEvents = void (*)(uint32_t frames, PeriodRender render);
// Writes `frames` (at most maxPeriodFrames) frames of the engine's sound to `left` and `right`,
// with `events` (when given) played in between. Audio thread, with the audio lock taken:
// real-time safe.
void renderPeriod(float* left, float* right, uint32_t frames, PeriodEvents events = nullptr) GARNOVE_NONBLOCKING;
// Moves the engine over `frames` server frames that were not heard (cycles the engine missed)
// as rendering them would, mixing nothing, with `events` (when given) played in between; at
// another rate, over the engine frames they stand for. Its work grows with the measures it
// crosses only. Audio thread, with the audio lock taken: real-time safe.
void skipPeriod(uint32_t frames, PeriodEvents events = nullptr) GARNOVE_NONBLOCKING;
