// How far ahead of the browser's audio thread the isolated page's ring is kept
// (platform/web/workletRing.h): a plain record and one function, checked off the browser.
#pragma once

#include <cstdint>

#include "audio/nonblocking.h"
#include "song/deviceFormat.h"

constexpr uint32_t ringCapacity = 16384;   // the ring's frames; a power of two
constexpr uint32_t ringBlockFrames = 128;  // the engine's frames rendered at a time
constexpr uint32_t ringBaseTarget = 512;   // frames kept ahead at least: the latency the ring adds
constexpr uint32_t ringStartTarget = 1024; // at first, until the audio thread's bursts are known
constexpr uint32_t ringTargetStep = 256;   // added on each underrun
constexpr uint32_t ringMaxTarget = 8192;
constexpr double ringCalmMs = 2000; // without an underrun this long, the target comes back a block

constexpr double ringFramesPerMs = deviceRate / 1000.0; // the audio thread's frames a millisecond, on average
constexpr double ringWaitMs = 2;                        // the longest the filling thread sleeps between rounds

// The lead, in frames, and what it has learnt.
struct RingLead {
    uint32_t target = ringStartTarget;
    uint32_t floor = ringBaseTarget; // the target comes back no lower than this
    int32_t underrunsSeen = 0;
    double calmSince = 0; // ms: the last change for the worse, or the last step back
    double ahead = 0;     // frames the audio thread has taken beyond the real-time rate
    double lastRound = 0; // ms; 0 before the first round
};

// One round of the filling thread at `now` (ms): the audio thread took `taken` frames since the
// last round; `underruns` is its count so far.
// Some browsers run several quanta back to back (Chromium: four, Firefox on PulseAudio: seven
// or eight), faster than any thread refills. The frames a round finds taken, as far as they go
// beyond the real-time rate since the audio thread last kept to it, measure such a burst (a
// round that comes late measures nothing: the frames it finds taken were due), and the floor
// becomes a block over the largest, in whole blocks.
// After an underrun the target grows by ringTargetStep; after ringCalmMs without one it comes
// back a block, to the floor at least. Fill thread; real-time safe.
void followAudioThread(RingLead& lead, int32_t taken, int32_t underruns, double now) GARNOVE_NONBLOCKING;
