// How far ahead of the browser's audio thread the isolated page's ring is kept
// (platform/web/workletRing.h): a plain record and one function, checked off the browser.
#pragma once

#include <cstdint>

constexpr uint32_t ringBlockFrames = 128;  // the engine's frames rendered at a time
constexpr uint32_t ringBaseTarget = 512;   // frames kept ahead at least: the latency the ring adds
constexpr uint32_t ringStartTarget = 1024; // at first, until the audio thread's bursts are known
constexpr uint32_t ringTargetStep = 256;   // added on each underrun
constexpr uint32_t ringMaxTarget = 8192;
constexpr double ringCalmMs = 2000; // without an underrun this long, the target comes back a block

// The lead, in frames, and what it has learnt.
struct RingLead {
    uint32_t target = ringStartTarget;
    uint32_t floor = ringBaseTarget; // the target comes back no lower than this
    int32_t underrunsSeen = 0;
    double calmSince = 0; // ms: the last change for the worse, or the last step back
};

// One round of the filling thread at `now` (ms): the audio thread took `taken` frames since the
// last round and `left` are still in the ring; `underruns` is its count so far.
// Some browsers run several quanta back to back (Firefox on PulseAudio: seven), faster than any
// thread refills: frames taken while some were left show such a burst, and the floor becomes a
// block over the largest. After an underrun the target grows by ringTargetStep; after
// ringCalmMs without one it comes back a block, to the floor at least. Fill thread; real-time
// safe.
void followAudioThread(RingLead& lead, int32_t taken, int32_t left, int32_t underruns, double now);
