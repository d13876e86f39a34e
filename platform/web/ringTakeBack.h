// Taking back the part of the isolated page's ring (platform/web/workletRing.h) that the worklet
// has not played yet, so that a key acts on the next block the worklet asks for rather than after
// the ring's lead. Plain records and functions, checked off the browser.
//
// The frames ahead of the worklet are rendered early: a guess that nothing changes meanwhile.
// When the main thread changes what plays (a key, the audio lock released), the filling thread
// takes the guess back from the first block the worklet cannot be reading, puts the engine back
// where it stood before that block and renders on from there. In performance mode the engine's
// place is its byte position and its two measure counters. In sequencer mode a measure end also
// takes the next step's sources (and the measure before may have been premixed), so there the
// blocks taken back are those of the measure the last block ended in, and so they are after the
// main thread moved the engine itself (a rewind keeps the counters the guess left): a guess
// that ran over a measure end then keeps the blocks up to it, and the change acts from the new
// measure's start, as it did without taking back. Either way the sound is what the engine gives
// with the change landing at that block: frame for frame the engine's.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/nonblocking.h"
#include "platform/web/ringLead.h"

constexpr uint32_t ringBlocks = ringCapacity / ringBlockFrames;
static_assert(ringMaxTarget + ringBlockFrames <= ringCapacity);

// The engine's place: what its callback moves, and the mode it played in.
struct EnginePlace {
    uint32_t loopPos;
    int32_t measure;
    uint32_t totalMeasure;
    bool sequencer;
};
inline bool operator==(const EnginePlace& a, const EnginePlace& b) {
    return a.loopPos == b.loopPos && a.measure == b.measure && a.totalMeasure == b.totalMeasure &&
           a.sequencer == b.sequencer;
}

// Where the engine stood before each block the ring holds (by block, modulo the ring), and where
// the last block rendered left it. Filling thread only.
struct RingHistory {
    EnginePlace before[ringBlocks];
    EnginePlace last{};
    bool any = false; // a block was rendered
};

// Records the block at frame `at`: the engine before and after it.
void noteBlock(RingHistory& history, int32_t at, const EnginePlace& before,
               const EnginePlace& after) GARNOVE_NONBLOCKING;

// Stops the worklet at the first block it cannot be reading now, and returns it: `written` is
// lowered there, and any frame from it on is the filling thread's to write again. The worklet
// takes at most one block a quantum and stores its read position after copying the block, so
// the block from `read` on may be in flight, and the next not: `written` is stored, then `read`
// looked at again (both sequentially consistent); a worklet that moved meanwhile moves the stop
// on. Returns `written` as it was, and leaves it so, when no block lies beyond the one in flight.
int32_t stopWorkletAhead(std::atomic<int32_t>& written, const std::atomic<int32_t>& read) GARNOVE_NONBLOCKING;

// Where to render again from, and the engine's place for it.
struct TakeBack {
    int32_t from; // `written` when nothing is taken back
    EnginePlace place;
};
// The first block at or after `stop` (stopWorkletAhead) to render again, given the engine's place
// now, and the place to put it in: the place before that block, unless the main thread moved the
// engine itself (a rewind, a halt, a start at a step), whose position then stands.
TakeBack takeBackFrom(const RingHistory& history, int32_t stop, int32_t written,
                      const EnginePlace& now) GARNOVE_NONBLOCKING;
