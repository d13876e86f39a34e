// Resampling the engine's 44100 Hz stream to a JACK server's rate as it plays: libsamplerate's
// medium sinc converter on a state prepared on the main thread, pulling the engine's frames as
// it needs them, so that every call hands out exactly the frames asked for and the two clocks
// never drift apart (the input is taken on demand, never buffered at a guessed rate).
#pragma once

#include <cstdint>

#include <samplerate.h>

// Engine frames pulled at a time. The converter takes all it is given, so what it pulls runs
// ahead of what it hands out by up to this much and its filter: small, so that a key reaches
// the port soon.
constexpr uint32_t resamplerInputFrames = 16;

// Fills `frames` interleaved stereo frames at the engine's rate. Audio thread: real-time safe.
using ResamplerSource = void (*)(float* interleaved, uint32_t frames);

struct StreamResampler {
    SRC_STATE* state = nullptr;
    double ratio = 1; // output frames per input frame
    ResamplerSource source = nullptr;
    uint32_t delayFrames = 0; // output frames the pulled input runs ahead of the output
    float input[resamplerInputFrames * 2];
    float output[resamplerInputFrames * 2];
};

// Prepares `r` for `toRate` from `fromRate`; false when libsamplerate refuses. Main thread.
bool openResampler(StreamResampler& r, uint32_t fromRate, uint32_t toRate, ResamplerSource source);
void closeResampler(StreamResampler& r); // main thread
// Writes `frames` frames to `left` and `right`. Audio thread: real-time safe (libsamplerate's
// callback reader on a prepared state allocates and locks nothing).
void resample(StreamResampler& r, float* left, float* right, uint32_t frames);
