// Offline rendering: a song played in sequencer mode through the instrument's own callback and
// premix, with no audio device, handed on buffer by buffer: the mixdown, or one track's premix
// alone (a stem). The song tool writes what it hands on into files. Main thread only, and only
// where no audio device is open: with no device SDL's audio
// lock does nothing (SDL 1.2 checks for a current device first), and the callback is called
// here, never by an audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "song/deviceFormat.h"

constexpr uint32_t renderBufferBytes = deviceBufferBytes; // what the device asks of the callback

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

// Bytes handed on by playRange; false stops the render.
using RenderSink = std::function<bool(const uint8_t* bytes, std::size_t count)>;

// Starts the sequencer at range.from as the play keys do, calls the callback with silent
// buffers of renderBufferBytes and hands what it returns to `sink`, renderBytes(range) bytes
// in all, in pieces of at most renderBufferBytes. `soloTrack` -1 plays the mixdown; a track
// 0..40 plays that track's premix alone. Leaves the sequencer stopped and the patterns as they
// were. False when the sink stopped it. Main thread.
bool playRange(RenderRange range, int soloTrack, const RenderSink& sink, const RenderProgress& progress);
