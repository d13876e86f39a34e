// MIDI clock out's arithmetic. Nothing here allocates, locks, logs or waits.
#include "audio/midiClock.h"

#include <algorithm>
#include <cmath>

uint32_t clocksInSpan(uint32_t pos, uint32_t measureFrames, uint32_t nextMeasureFrames, uint32_t frames,
                      uint32_t* offsets, uint32_t capacity) GARNOVE_NONBLOCKING {
    uint32_t count = 0;
    uint32_t offset = 0; // the span's frame at which the measure's frame `pos` plays
    while (offset < frames && measureFrames > 0) {
        if (pos >= measureFrames) pos = measureFrames; // a measure cut short ends at once
        // The first clock at or after pos: floor(k * n / 48) >= pos exactly when k >= pos * 48 / n.
        uint32_t k =
            static_cast<uint32_t>((static_cast<uint64_t>(pos) * clocksPerMeasure + measureFrames - 1) / measureFrames);
        for (; k < clocksPerMeasure; ++k) {
            const uint32_t at = offset + (clockFrame(k, measureFrames) - pos);
            if (at >= frames) return count;
            if (count < capacity) offsets[count++] = at;
        }
        offset += measureFrames - pos;
        pos = 0;
        measureFrames = nextMeasureFrames;
    }
    return count;
}

void advanceInMeasures(uint32_t& pos, uint32_t& measureFrames, uint32_t nextMeasureFrames,
                       uint32_t frames) GARNOVE_NONBLOCKING {
    if (measureFrames == 0) return;
    if (pos > measureFrames) pos = measureFrames;
    uint64_t at = static_cast<uint64_t>(pos) + frames;
    if (at < measureFrames) {
        pos = static_cast<uint32_t>(at);
        return;
    }
    at -= measureFrames;
    measureFrames = nextMeasureFrames;
    pos = measureFrames > 0 ? static_cast<uint32_t>(at % measureFrames) : 0;
}

// Tick j of the timeline: beat j / 24, on the frame nearest to it, as measureStartFrame rounds.
static int64_t tickFrame(const Timeline& timeline, int64_t tick) GARNOVE_NONBLOCKING {
    return static_cast<int64_t>(std::floor(frameOfBeat(timeline, static_cast<double>(tick) / clocksPerBeat) + 0.5));
}

// The last tick timelineClocksInSpan handed out, and whether it has handed out one since the
// timeline came on: the next span goes on from the tick after it, so that a timeline that moves
// by a fraction of a frame between cycles neither drops nor doubles a tick at a period's edge.
// Audio thread only.
static int64_t lastTick = 0;
static bool ticking = false;

bool timelineClocksInSpan(uint32_t ahead, uint32_t frames, uint32_t* offsets, uint32_t capacity,
                          uint32_t& count) GARNOVE_NONBLOCKING {
    const MeasureClock& clock = measureClock;
    count = 0;
    if (!clock.on || !usableTimeline(clock.timeline)) {
        ticking = false;
        return false;
    }
    const int64_t from = playedFrames + ahead;
    // A sequencer start that waits for its bar ticks from there: its first tick is its first beat.
    int64_t begin = from;
    if (seqMode.load(std::memory_order_relaxed) && clock.startFrame > from) begin = clock.startFrame;
    if (begin >= from + frames) {
        ticking = false;
        return true;
    }
    // From a tick at or before the first frame: the rounding moves a tick by half a frame.
    auto first =
        static_cast<int64_t>(std::floor(beatAtFrame(clock.timeline, static_cast<double>(begin) - 1) * clocksPerBeat));
    while (tickFrame(clock.timeline, first) < begin) ++first;
    // Going on from the last tick when it lies within a tick of here; a jump starts afresh.
    int64_t tick = ticking && lastTick + 1 >= first - 1 && lastTick + 1 <= first + 1 ? lastTick + 1 : first;
    for (; count < capacity; ++tick) {
        const int64_t at = std::max(tickFrame(clock.timeline, tick), begin);
        if (at >= from + frames) break;
        offsets[count++] = static_cast<uint32_t>(at - from);
        lastTick = tick;
        ticking = true;
    }
    return true;
}
