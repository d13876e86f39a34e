// Taking back the ring's frames not played yet (platform/web/ringTakeBack.h). Runs on the filling
// thread: no allocation, no lock, no waiting.
#include "platform/web/ringTakeBack.h"

namespace {

uint32_t blockOf(int32_t frame) { return (static_cast<uint32_t>(frame) / ringBlockFrames) % ringBlocks; }
int32_t after(int32_t frame, uint32_t frames) { return static_cast<int32_t>(static_cast<uint32_t>(frame) + frames); }
// Frames from `from` to `to`, counts wrapping at 2^32.
int32_t framesTo(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

} // namespace

void noteBlock(RingHistory& history, int32_t at, uint32_t loopPosBefore, int32_t measureBefore, uint32_t loopPosAfter,
               int32_t measureAfter) GARNOVE_NONBLOCKING {
    history.loopPos[blockOf(at)] = loopPosBefore;
    history.measure[blockOf(at)] = measureBefore;
    history.lastLoopPos = loopPosAfter;
    history.lastMeasure = measureAfter;
    history.any = true;
}

int32_t stopWorkletAhead(std::atomic<int32_t>& written, const std::atomic<int32_t>& read) GARNOVE_NONBLOCKING {
    const int32_t was = written.load(std::memory_order_relaxed); // this thread's own
    int32_t seen = read.load(std::memory_order_seq_cst);
    for (;;) {
        const int32_t stop = after(seen, ringBlockFrames);
        if (framesTo(stop, was) <= 0) {
            written.store(was, std::memory_order_seq_cst); // the guess stands whole
            return was;
        }
        written.store(stop, std::memory_order_seq_cst);
        const int32_t now = read.load(std::memory_order_seq_cst);
        // Unmoved: its next quantum reads `written` after this store, and finds no block past the
        // stop. Moved: the block it took next may be in flight; a later stop, the frames between
        // still the guess it may play.
        if (now == seen) return stop;
        seen = now;
    }
}

int32_t takeBackFrom(const RingHistory& history, int32_t from, int32_t written) GARNOVE_NONBLOCKING {
    if (!history.any) return written;
    while (framesTo(from, written) > 0 && history.measure[blockOf(from)] != history.lastMeasure)
        from = after(from, ringBlockFrames);
    return framesTo(from, written) > 0 ? from : written;
}

uint32_t loopPosToRenderFrom(const RingHistory& history, int32_t from, uint32_t loopPosNow,
                             int32_t measureNow) GARNOVE_NONBLOCKING {
    const bool moved = loopPosNow != history.lastLoopPos || measureNow != history.lastMeasure;
    return moved ? loopPosNow : history.loopPos[blockOf(from)];
}
