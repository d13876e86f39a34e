// Offline rendering: a song played in sequencer mode through the instrument's own callback and
// premix, with no audio device, into a stream: the mixdown, or one track's premix alone (a
// stem). Main thread only, and only where no audio device is open: with no device SDL's audio
// lock does nothing (SDL 1.2 checks for a current device first), and the callback is called
// here, never by an audio thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

constexpr uint32_t renderBufferBytes = 32768; // what the device asks of the callback: 8192 frames

// The measures a render plays: sequencer steps from..from + measures - 1. Past step 1023 the
// pattern plays again from step 0, as it does in the instrument.
struct RenderRange {
    uint32_t from;
    uint32_t measures;
};

// Called after each callback with the bytes written so far of the current file.
using RenderProgress = std::function<void(uint64_t bytesDone)>;

// True when `track` (0..40) has a step set in `range` and a volume above 0: it needs its
// sample (the drum sample for the drum channel) to be heard there. Main thread.
bool trackPlaysIn(int track, RenderRange range);

// A sample track or the drum channel that is heard in `range`: it plays there and its sound
// was loaded. Only once the samples are loaded and the loops built. Main thread.
bool trackSoundsIn(int track, RenderRange range);

// Bytes of audio that `range` renders at the current tempo. Main thread.
uint64_t renderBytes(RenderRange range);

// Starts the sequencer at range.from as the play keys do, calls the callback with silent
// buffers of renderBufferBytes and writes the renderBytes(range) bytes it returns to `out`.
// `soloTrack` -1 renders the mixdown; a track 0..40 renders that track's premix alone. Leaves
// the sequencer stopped. False when a write fails. Main thread.
bool renderRange(FILE* out, RenderRange range, int soloTrack, const RenderProgress& progress);
