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

void noteBlock(RingHistory& history, int32_t at, const EnginePlace& before,
               const EnginePlace& after) GARNOVE_NONBLOCKING {
    history.before[blockOf(at)] = before;
    history.last = after;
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

TakeBack takeBackFrom(const RingHistory& history, int32_t stop, int32_t written,
                      const EnginePlace& now) GARNOVE_NONBLOCKING {
    if (!history.any || framesTo(stop, written) <= 0) return {written, now};
    // The main thread's moves set the position (a start at a step also the step, while stopped,
    // where the position stays 0).
    const bool moved = now.loopPos != history.last.loopPos || now.measure != history.last.measure;
    // Performance mode from the stop on, the engine where the guess left it: any block.
    bool anyBlock = now == history.last && !now.sequencer;
    for (int32_t b = stop; anyBlock && framesTo(b, written) > 0; b = after(b, ringBlockFrames))
        anyBlock = !history.before[blockOf(b)].sequencer;
    int32_t from = stop;
    if (!anyBlock) {
        while (framesTo(from, written) > 0 && history.before[blockOf(from)].measure != history.last.measure)
            from = after(from, ringBlockFrames);
        if (framesTo(from, written) <= 0) return {written, now};
    }
    if (moved) return {from, now};
    if (anyBlock) return {from, history.before[blockOf(from)]};
    EnginePlace place = now; // within the measure: the counters as they are
    place.loopPos = history.before[blockOf(from)].loopPos;
    return {from, place};
}
