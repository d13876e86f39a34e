// Taking back the part of the isolated page's ring (platform/web/workletRing.h) that the worklet
// has not played yet, so that a key acts on the next block the worklet asks for rather than after
// the ring's lead. Plain records and functions, checked off the browser.
//
// The frames ahead of the worklet are rendered early: a guess that nothing changes meanwhile.
// When the main thread changes what plays (a key, the audio lock released), the filling thread
// takes the guess back from the first block the worklet cannot be reading, puts the engine back
// where it stood before that block and renders on from there. Within a measure the engine's
// place is its byte position alone (the measure counters, the step and its sources change only
// at a measure end), so the blocks taken back are those of the measure the last block ended in;
// a guess that ran over a measure end keeps the blocks up to it, and the change acts from the
// new measure's start, as it did without taking back. Either way the sound is what the engine
// gives with the change landing at that block: frame for frame the engine's.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/nonblocking.h"
#include "platform/web/ringLead.h"

constexpr uint32_t ringBlocks = ringCapacity / ringBlockFrames;
static_assert(ringMaxTarget + ringBlockFrames <= ringCapacity);

// Where the engine stood before each block the ring holds (by block, modulo the ring), and where
// the last block rendered left it. Filling thread only.
struct RingHistory {
    uint32_t loopPos[ringBlocks];
    int32_t measure[ringBlocks];
    uint32_t lastLoopPos = 0;
    int32_t lastMeasure = 0;
    bool any = false; // a block was rendered
};

// Records the block at frame `at`: the engine before and after it.
void noteBlock(RingHistory& history, int32_t at, uint32_t loopPosBefore, int32_t measureBefore, uint32_t loopPosAfter,
               int32_t measureAfter) GARNOVE_NONBLOCKING;

// Stops the worklet at the first block it cannot be reading now, and returns it: `written` is
// lowered there, and any frame from it on is the filling thread's to write again. The worklet
// takes at most one block a quantum and stores its read position after copying the block, so
// the block from `read` on may be in flight, and the next not: `written` is stored, then `read`
// looked at again (both sequentially consistent); a worklet that moved meanwhile moves the stop
// on. Returns `written` as it was, and leaves it so, when no block lies beyond the one in flight.
int32_t stopWorkletAhead(std::atomic<int32_t>& written, const std::atomic<int32_t>& read) GARNOVE_NONBLOCKING;

// The first block at or after `from` (a block the worklet will not take from the old guess) to
// render again: the first in the measure the last block ended in. `written` when there is none.
int32_t takeBackFrom(const RingHistory& history, int32_t from, int32_t written) GARNOVE_NONBLOCKING;

// The engine's byte position for rendering again from block `from` (takeBackFrom), given where
// the engine stands now: the position before that block, unless the main thread moved the engine
// itself (a rewind, a halt, a start at a step), which then stands.
uint32_t loopPosToRenderFrom(const RingHistory& history, int32_t from, uint32_t loopPosNow,
                             int32_t measureNow) GARNOVE_NONBLOCKING;
