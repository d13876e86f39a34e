// The real-time half of the audio engine: the callback, the sources of each sequencer measure
// and their premix, with the engine state they keep. Nothing in this file allocates, locks,
// logs or waits; the mixing functions it calls (audio/mixer.h) are held to the same rule. The
// callback's work grows with the bytes it is asked for, never with a measure.
#include "audio/playback.h"

#include <algorithm>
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

MeasureSources playingMeasure{};
uint32_t measuresTaken = 0;

// The sources of `step` at the current loops, volumes and patterns. At most 42 of each: the
// same work whatever the measure's length. Real-time safe.
static void takeSources(MeasureSources& sources, uint32_t step) GARNOVE_NONBLOCKING {
    const uint32_t m = measureBytes(); // within mainLoop: the tempo is never below 15
    const int index = patternIndex(step);
    int count = 0;
    for (int t = 0; t < trackCount; ++t) {
        if (!loop[t] || patternStep(t, index) == 0) continue;
        sources.from[count] = loop[t] + (step & 3) * m;
        sources.volume[count++] = trackVolume(t);
    }
    sources.count = count;
    sources.premixed = false;
    mainLoopLen.store(m, std::memory_order_relaxed);
}

void mixSources(uint8_t* out, const MeasureSources& sources, uint32_t pos, uint32_t len) GARNOVE_NONBLOCKING {
    const uint8_t* from[trackCount];
    for (int i = 0; i < sources.count; ++i) from[i] = sources.from[i] + pos;
    mixInOrderIntoSilence(out, from, sources.volume, sources.count, len);
}

// The premix goes through mainLoop one block at a time and mixes every selected track into that
// block before the next, so the block stays in the processor's cache while the sources stream
// past it once; mixing track by track would stream the whole measure through memory once per
// track. Each sample still sums the tracks in track order, clipping after each, so the result
// is bit for bit the same. A multiple of 4 bytes, so no block splits a sample.
constexpr uint32_t premixBlockBytes = 16384;
static_assert(premixBlockBytes % 4 == 0);

void premixSources(const MeasureSources& sources, uint32_t len) {
    for (uint32_t at = 0; at < len; at += premixBlockBytes)
        mixSources(mainLoop + at, sources, at, std::min(premixBlockBytes, len - at));
}

void remixLoops() {
    takeSources(playingMeasure, totalMeasure.load(std::memory_order_relaxed));
    premixSources(playingMeasure, mainLoopLen.load(std::memory_order_relaxed));
    playingMeasure.premixed = true;
}

// Performance mode: the quarter `measure` selects, of every track that is on.
static void mixTracks(uint8_t* out, uint32_t pos, uint32_t chunk, uint32_t m) {
    const uint32_t from = static_cast<uint32_t>(measure.load(std::memory_order_relaxed) & 3) * m + pos;
    for (int t = 0; t < trackCount; ++t)
        if (loop[t] && trackOn(t)) mixAudio(out, loop[t] + from, chunk, trackVolume(t));
}

// One chunk of the measure that plays, from byte `pos` of it.
static void playChunk(uint8_t* out, bool sequencer, uint32_t pos, uint32_t chunk, uint32_t m) GARNOVE_NONBLOCKING {
    if (!sequencer) mixTracks(out, pos, chunk, m);
    else if (playingMeasure.premixed) std::memcpy(out, mainLoop + pos, chunk);
    else mixSources(out, playingMeasure, pos, chunk);
}

// The callback's play over `len` bytes, into `stream`, or with no stream: the positions move
// exactly as they would, and nothing is mixed.
static void play(uint8_t* stream, uint32_t len) GARNOVE_NONBLOCKING {
    // A stopped sequencer leaves the silent stream as SDL hands it over.
    if (seqMode.load(std::memory_order_relaxed) && !playing.load(std::memory_order_acquire)) return;
    const uint32_t m = measureBytes();
    uint32_t remaining = len;
    uint32_t out = 0;
    uint32_t pos = loopPos.load(std::memory_order_relaxed);
    while (remaining != 0) {
        // Acquire: a mode switched on mid-call brings the premix the main thread made before it.
        const bool sequencer = seqMode.load(std::memory_order_acquire);
        // The premix that plays was made at the tempo of its measure: after a slower tempo the
        // measure ends where its premix ends, so that no bytes of an older premix are heard.
        const uint32_t mixed = mainLoopLen.load(std::memory_order_relaxed);
        const uint32_t end = sequencer && mixed < m ? mixed : m;
        // A tempo change may leave loopPos at or past the end of the new, shorter measure:
        // that measure ends at once.
        uint32_t chunk = pos < end ? end - pos : 0;
        if (chunk > remaining) chunk = remaining;
        if (stream != nullptr) playChunk(stream + out, sequencer, pos, chunk, m);
        pos += chunk;
        out += chunk;
        remaining -= chunk;
        if (pos >= end) {
            pos = 0;
            measure.fetch_add(1, std::memory_order_relaxed);
            totalMeasure.fetch_add(1, std::memory_order_relaxed);
            redraw.store(true, std::memory_order_relaxed);
            if (sequencer) {
                takeSources(playingMeasure, totalMeasure.load(std::memory_order_relaxed));
                ++measuresTaken;
            }
        }
    }
    loopPos.store(pos, std::memory_order_relaxed);
}

void callback(void*, uint8_t* stream, int len) GARNOVE_NONBLOCKING {
    play(stream, len > 0 ? static_cast<uint32_t>(len) : 0);
}

void advancePlayback(uint32_t len) GARNOVE_NONBLOCKING { play(nullptr, len); }
