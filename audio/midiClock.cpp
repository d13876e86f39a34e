// MIDI clock out's arithmetic. Nothing here allocates, locks, logs or waits.
#include "audio/midiClock.h"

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
