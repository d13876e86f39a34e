// The real-time half of the audio engine: the callback and the sequencer's premix, with the
// engine state they keep. Nothing in this file allocates, locks, logs or waits; the mixing
// function it calls (audio/mixer.h) is held to the same rule.
#include "audio/playback.h"

#include <cstring>

#include "audio/loops.h"
#include "audio/mixer.h"

std::atomic<bool> seqMode{false};
std::atomic<bool> playing{false};
std::atomic<uint32_t> loopPos{0};
std::atomic<int32_t> measure{0};
std::atomic<uint32_t> totalMeasure{0};
uint8_t mainLoop[mainLoopBytes];
std::atomic<uint32_t> mainLoopLen{0};
std::atomic<bool> redraw{false};

void remixLoops() {
    const uint32_t m = measureBytes(); // within mainLoop: the tempo is never below 15
    std::memset(mainLoop, 0, m);
    const uint32_t step = totalMeasure.load(std::memory_order_relaxed);
    const int index = patternIndex(step);
    for (int t = 0; t < trackCount; ++t)
        if (loop[t] && patternStep(t, index) != 0) mixAudio(mainLoop, loop[t] + (step & 3) * m, m, trackVolume(t));
    mainLoopLen.store(m, std::memory_order_relaxed);
}

// Performance mode: the quarter `measure` selects, of every track that is on.
static void mixTracks(uint8_t* out, uint32_t pos, uint32_t chunk, uint32_t m) {
    const uint32_t from = static_cast<uint32_t>(measure.load(std::memory_order_relaxed) & 3) * m + pos;
    for (int t = 0; t < trackCount; ++t)
        if (loop[t] && trackOn(t)) mixAudio(out, loop[t] + from, chunk, trackVolume(t));
}

void callback(void*, uint8_t* stream, int len) GARNOVE_NONBLOCKING {
    // A stopped sequencer leaves the silent stream as SDL hands it over.
    if (seqMode.load(std::memory_order_relaxed) && !playing.load(std::memory_order_acquire)) return;
    const uint32_t m = measureBytes();
    uint32_t remaining = len > 0 ? static_cast<uint32_t>(len) : 0;
    uint32_t out = 0;
    uint32_t pos = loopPos.load(std::memory_order_relaxed);
    while (remaining != 0) {
        const bool sequencer = seqMode.load(std::memory_order_relaxed);
        // The premix that plays was made at the tempo of its measure: after a slower tempo the
        // measure ends where its premix ends, so that no bytes of an older premix are heard.
        const uint32_t mixed = mainLoopLen.load(std::memory_order_relaxed);
        const uint32_t end = sequencer && mixed < m ? mixed : m;
        // A tempo change may leave loopPos at or past the end of the new, shorter measure:
        // that measure ends at once.
        uint32_t chunk = pos < end ? end - pos : 0;
        if (chunk > remaining) chunk = remaining;
        if (sequencer)
            std::memcpy(stream + out, mainLoop + pos, chunk);
        else
            mixTracks(stream + out, pos, chunk, m);
        pos += chunk;
        out += chunk;
        remaining -= chunk;
        if (pos >= end) {
            pos = 0;
            measure.fetch_add(1, std::memory_order_relaxed);
            totalMeasure.fetch_add(1, std::memory_order_relaxed);
            redraw.store(true, std::memory_order_relaxed);
            if (sequencer) remixLoops();
        }
    }
    loopPos.store(pos, std::memory_order_relaxed);
}
