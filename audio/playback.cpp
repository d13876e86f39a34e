// The real-time half of the audio engine: the callback, the sources of each sequencer measure
// and their premix, with the engine state they keep. Nothing in this file allocates, locks,
// logs or waits; the mixing functions it calls (audio/mixer.h) are held to the same rule. The
// callback's work grows with the bytes it is asked for, never with a measure.
#include "audio/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/loops.h"
#include "audio/mixer.h"
#include "song/deviceFormat.h"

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
MeasureClock measureClock;
int64_t playedFrames = 0;

// The sources of `step` at the current loops, volumes and patterns. At most 42 of each: the
// same work whatever the measure's length. Real-time safe.
static void takeSources(MeasureSources& sources, uint32_t step) GARNOVE_NONBLOCKING {
    const uint32_t m = measureBytes(); // within mainLoop: the tempo is never below 15
    const int index = patternIndex(step);
    int count = 0;
    for (int t = 0; t < trackCount; ++t) {
        if (!loop[t] || patternStep(t, index) == 0) continue;
        sources.from[count] = loop[t] + (step & 3) * m;
        sources.after[count] = loop[t] + ((step + 1) & 3) * m;
        sources.volume[count++] = trackVolume(t);
    }
    sources.count = count;
    sources.premixed = false;
    mainLoopLen.store(m, std::memory_order_relaxed);
}

static void mixFrom(uint8_t* out, const uint8_t* const* quarters, const MeasureSources& sources, uint32_t pos,
                    uint32_t len) GARNOVE_NONBLOCKING {
    const uint8_t* from[trackCount];
    for (int i = 0; i < sources.count; ++i) from[i] = quarters[i] + pos;
    mixInOrderIntoSilence(out, from, sources.volume, sources.count, len);
}

void mixSources(uint8_t* out, const MeasureSources& sources, uint32_t pos, uint32_t len) GARNOVE_NONBLOCKING {
    mixFrom(out, sources.from, sources, pos, len);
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

// Performance mode: the quarter `measure` selects, of every track that is on; from byte m of
// the measure on (a measure the timeline made longer), the quarter after it.
static void mixTracks(uint8_t* out, uint32_t pos, uint32_t chunk, uint32_t m) GARNOVE_NONBLOCKING {
    const auto q = static_cast<uint32_t>(measure.load(std::memory_order_relaxed) & 3);
    const uint32_t from = pos < m ? q * m + pos : ((q + 1) & 3) * m + pos - m;
    for (int t = 0; t < trackCount; ++t)
        if (loop[t] && trackOn(t)) mixAudio(out, loop[t] + from, chunk, trackVolume(t));
}

// A frame further than a sixteenth of the timeline's measure from the measure that plays moves
// the engine to the timeline: far more than a drifting clock or a rounding moves a start, far
// less than a beat.
constexpr uint32_t measureSlackShift = 4;
// Within that, a measure whose start lies more than this many frames (0.7 ms) from the timeline's
// goes on from the timeline's place: the frames of a cycle the engine sat out are skipped.
constexpr int64_t timelineSlipFrames = 32;

// Adds to each counter what brings its quarter to `quarter`: the performance counter and the
// sequencer's step need not share a quarter (a start at a step leaves the counter alone).
static void alignQuarter(int quarter) GARNOVE_NONBLOCKING {
    const auto q = static_cast<uint32_t>(quarter);
    measure.fetch_add(static_cast<int32_t>((q - static_cast<uint32_t>(measure.load(std::memory_order_relaxed))) & 3),
                      std::memory_order_relaxed);
    totalMeasure.fetch_add((q - totalMeasure.load(std::memory_order_relaxed)) & 3, std::memory_order_relaxed);
}

// The end of the measure that plays, in bytes from its start, where the timeline puts it for the
// stream's frame `frame`, `pos` bytes into the measure; moves the engine to the timeline first
// when that frame, or the frame where the measure began, lies outside the timeline's measure
// by more than a sixteenth of it, and moves `pos` when the measure began more than
// timelineSlipFrames from where the timeline, at the tempo the measure began at, starts it. A
// timeline it cannot use leaves the measure `m` long. Real-time safe.
static uint32_t timelineEnd(uint32_t& pos, uint32_t m, bool sequencer, int64_t frame) GARNOVE_NONBLOCKING {
    MeasureClock& clock = measureClock;
    if (!usableTimeline(clock.timeline)) return m;
    int64_t start = measureStartFrame(clock.timeline, clock.measure);
    int64_t end = measureStartFrame(clock.timeline, clock.measure + 1);
    const int64_t slack = (end - start) >> measureSlackShift;
    int64_t began = frame - pos / deviceFrameBytes;
    if (frame > end + slack || began < start - slack || began > start + slack) {
        clock.measure = measureAtFrame(clock.timeline, static_cast<double>(frame));
        start = measureStartFrame(clock.timeline, clock.measure);
        end = measureStartFrame(clock.timeline, clock.measure + 1);
        pos = static_cast<uint32_t>(frame - start) * deviceFrameBytes;
        began = start;
        alignQuarter(measureQuarter(clock.measure));
        if (sequencer) takeSources(playingMeasure, totalMeasure.load(std::memory_order_relaxed));
        clock.startedBpm = clock.timeline.bpm;
        ++clock.jumps;
    } else if (std::abs(began - start) > timelineSlipFrames && frame >= start &&
               clock.timeline.bpm == clock.startedBpm) {
        // A cycle the engine sat out, or the clock's mapping moved: the measure goes on from
        // where the timeline is now, so what follows is heard on its beat at once. (A tempo
        // changed within the measure moves where its start would have been instead: that
        // measure ends where the timeline ends it.)
        pos = static_cast<uint32_t>(frame - start) * deviceFrameBytes;
        began = start;
        ++clock.catchUps;
    }
    // From where the engine began it to where the timeline ends it, so that a start moved by a
    // frame or two is made up in the same measure. The longest measure, at tempo 15 on the
    // slowest clock, is far below 2^30 bytes.
    return static_cast<uint32_t>(std::clamp<int64_t>(end - began, 0, int64_t{1} << 30)) * deviceFrameBytes;
}

// Measures of no length in a row after which a call plays the rest on the engine's own clock: a
// timeline that moves back and forth faster than the sound cannot stall the callback.
constexpr int emptyMeasuresAtMost = 8;

// One chunk of the measure that plays, from byte `pos` of it, whose loops' quarter is `quarter`
// bytes long: a measure the timeline makes longer goes on into the loops' next quarter, and past
// that (loops not yet rebuilt for the timeline's tempo) it is left as the stream comes: silent.
static void playChunk(uint8_t* out, bool sequencer, uint32_t pos, uint32_t chunk,
                      uint32_t quarter) GARNOVE_NONBLOCKING {
    if (pos >= 2 * quarter) return;
    if (!sequencer) mixTracks(out, pos, chunk, quarter);
    else if (pos >= quarter) mixFrom(out, playingMeasure.after, playingMeasure, pos - quarter, chunk);
    else if (playingMeasure.premixed) std::memcpy(out, mainLoop + pos, chunk);
    else mixSources(out, playingMeasure, pos, chunk);
}

// The callback's play over `bytes` bytes, into `stream`, or with no stream: the positions, the
// frame count and the timeline's measures move exactly as they would, and nothing is mixed.
static void play(uint8_t* stream, uint32_t bytes) GARNOVE_NONBLOCKING {
    const int64_t firstFrame = playedFrames;
    playedFrames += bytes / deviceFrameBytes;
    // A stopped sequencer leaves the silent stream as SDL hands it over.
    if (seqMode.load(std::memory_order_relaxed) && !playing.load(std::memory_order_acquire)) return;
    const uint32_t m = measureBytes();
    uint32_t remaining = bytes;
    uint32_t out = 0;
    if (measureClock.on && seqMode.load(std::memory_order_relaxed) && measureClock.startFrame > firstFrame) {
        // The start waits for its frame: silent, and nothing moves, until then.
        const int64_t wait = std::min<int64_t>(bytes / deviceFrameBytes, measureClock.startFrame - firstFrame);
        out = static_cast<uint32_t>(wait) * deviceFrameBytes;
        remaining -= out;
    }
    uint32_t pos = loopPos.load(std::memory_order_relaxed);
    int emptyMeasures = 0;
    while (remaining != 0) {
        // Acquire: a mode switched on mid-call brings the premix the main thread made before it.
        const bool sequencer = seqMode.load(std::memory_order_acquire);
        // The premix that plays was made at the tempo of its measure: after a slower tempo the
        // measure ends where its premix ends, so that no bytes of an older premix are heard.
        const uint32_t mixed = mainLoopLen.load(std::memory_order_relaxed);
        const uint32_t quarter = sequencer && mixed < m ? mixed : m;
        const bool timed = measureClock.on && emptyMeasures < emptyMeasuresAtMost;
        const uint32_t end =
            timed ? timelineEnd(pos, quarter, sequencer, firstFrame + out / deviceFrameBytes) : quarter;
        // A tempo change may leave loopPos at or past the end of the new, shorter measure:
        // that measure ends at once. A chunk never crosses the end of the quarter either: a
        // measure the timeline makes longer goes on into the next quarter, and past that (loops
        // not yet rebuilt for the timeline's tempo) it is silent.
        uint32_t chunk = pos < end ? end - pos : 0;
        if (pos < quarter) chunk = std::min(chunk, quarter - pos);
        else if (pos < 2 * quarter) chunk = std::min(chunk, 2 * quarter - pos);
        if (chunk > remaining) chunk = remaining;
        emptyMeasures = chunk == 0 ? emptyMeasures + 1 : 0;
        if (stream != nullptr) playChunk(stream + out, sequencer, pos, chunk, quarter);
        pos += chunk;
        out += chunk;
        remaining -= chunk;
        if (pos >= end) {
            pos = 0;
            measure.fetch_add(1, std::memory_order_relaxed);
            totalMeasure.fetch_add(1, std::memory_order_relaxed);
            redraw.store(true, std::memory_order_relaxed);
            ++measureClock.measure;
            measureClock.startedBpm = measureClock.timeline.bpm;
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
