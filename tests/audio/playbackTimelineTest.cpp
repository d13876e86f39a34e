// The callback driven by a timeline: measures end where the timeline starts the next, at whole
// and fractional tempos and on a drifting clock, the loop quarters follow the timeline's
// measures, a far frame moves the engine there once, and an aligned timeline at tempo 120 plays
// the very bytes of the engine's own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "audio/loops.h"
#include "audio/midiClock.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "audioFixture.h"

// At the program-load loop length of tempo 120 (a quarter of 176400 bytes, 44100 frames). Track
// 0 plays a length-1 loop of a ramp, so byte b of quarter q holds rendered((q * M + b) / 2) and
// every frame of the stream names the quarter and the place it came from.
class PlaybackTimeline : public ::testing::Test {
protected:
    void SetUp() override {
        loopRampOnTrack0(sample);
        for (int t = 1; t <= drumTrack; ++t) setTrackOn(t, false);
        setTrackOn(0, true);
        seqMode.store(false);
    }
    // The engine back on its own clock for the tests that follow in this process.
    void TearDown() override { measureClock = MeasureClock{}; }
    static void restart() {
        measure.store(0);
        totalMeasure.store(0);
        loopPos.store(0);
        playedFrames = 0;
        measureClock = MeasureClock{};
    }
    // Plays `frames` frames in periods of `period`, as a JACK server asks for them.
    static std::vector<uint8_t> play(uint32_t frames, uint32_t period = 256) {
        std::vector<uint8_t> stream(frames * 4, 0);
        for (uint32_t at = 0; at < frames; at += period) {
            const uint32_t n = std::min(period, frames - at);
            callback(nullptr, stream.data() + at * 4, static_cast<int>(n * 4));
        }
        return stream;
    }
    // The left sample of frame `frame` of the stream is byte `byte` of quarter q.
    static bool fromQuarter(const std::vector<uint8_t>& stream, int64_t frame, uint32_t q, uint32_t byte) {
        return sampleAt(stream.data(), static_cast<uint32_t>(frame * 4)) == rendered((q * measureBytes() + byte) / 2);
    }
    std::vector<uint8_t> sample = rampBytes(705600 + 4);
};

TEST_F(PlaybackTimeline, AnAlignedWholeTempoPlaysTheEnginesOwnBytes) {
    for (bool sequencer : {false, true}) {
        SCOPED_TRACE(sequencer ? "sequencer" : "performance");
        for (int step = 0; step < 16; ++step) setPatternStep(0, step, step % 3 != 1);
        seqMode.store(sequencer);
        restart();
        if (sequencer) startAtStep(0);
        const std::vector<uint8_t> own = play(44100 * 9 + 77, 8192);
        restart();
        measureClock.on = true;
        measureClock.timeline = {120, 0, 0, 44100};
        if (sequencer) startAtStep(0);
        const std::vector<uint8_t> driven = play(44100 * 9 + 77, 256);
        ASSERT_EQ(driven, own);
        EXPECT_EQ(totalMeasure.load(), 9u);
        EXPECT_EQ(measureClock.jumps, 0u);
        playing.store(false);
    }
}

// Every measure starts on the frame the timeline gives it and plays its quarter from the start:
// a fractional tempo, a clock 200 ppm fast (measures a few frames longer than their quarter,
// going on into the next) and one 200 ppm slow, each with an origin off the grid.
TEST_F(PlaybackTimeline, MeasuresStartWhereTheTimelineSays) {
    const Timeline timelines[] = {
        {123.45, 0.25, 1000, 44100},
        {120, -1, 333, 44100 * 1.0002},
        {120, 3.5, 0, 44100 * 0.9998},
        {240, 0, 5100, 44100}, // measures half their quarter
    };
    for (const Timeline& t : timelines) {
        SCOPED_TRACE(t.bpm);
        SCOPED_TRACE(t.rate);
        restart();
        measureClock.on = true;
        measureClock.timeline = t;
        const std::vector<uint8_t> stream = play(44100 * 10);
        const int64_t first = measureAtFrame(t, 0) + 1;
        int64_t k = first;
        for (; measureStartFrame(t, k + 1) < 44100 * 10; ++k) {
            const int64_t start = measureStartFrame(t, k);
            const uint32_t q = measureQuarter(k);
            ASSERT_TRUE(fromQuarter(stream, start, q, 0)) << "measure " << k;
            ASSERT_TRUE(fromQuarter(stream, start + 1, q, 4)) << "measure " << k;
            // The last frame: from its quarter, or as far into the next as the measure runs on.
            const int64_t length = measureStartFrame(t, k + 1) - start;
            const int64_t last = length - 1;
            if (last < 44100) ASSERT_TRUE(fromQuarter(stream, start + last, q, static_cast<uint32_t>(last) * 4));
            else ASSERT_TRUE(fromQuarter(stream, start + last, (q + 1) & 3, static_cast<uint32_t>(last - 44100) * 4));
        }
        EXPECT_EQ(measureClock.jumps, 1u) << "only onto the timeline at the start";
        EXPECT_EQ(measure.load() & 3, measureQuarter(measureClock.measure));
        EXPECT_EQ(totalMeasure.load() & 3, static_cast<uint32_t>(measureQuarter(measureClock.measure)));
    }
}

// A timeline moved by a quarter of a measure (a session joined) moves the engine once, onto the
// timeline's measure and quarter, from the next period on; a timeline it cannot use leaves the
// engine on its own clock rather than stalling the callback.
TEST_F(PlaybackTimeline, AFarTimelineMovesTheEngineOnce) {
    restart();
    measureClock.on = true;
    measureClock.timeline = {120, 0, 0, 44100};
    play(44100 * 3);
    EXPECT_EQ(measureClock.jumps, 0u);
    measureClock.timeline = {120, 0, -11025 - 44100, 44100}; // one and a quarter measures on
    const std::vector<uint8_t> moved = play(44100 * 3);
    EXPECT_EQ(measureClock.jumps, 1u);
    // Frame f of this run is frame 3 * 44100 + f of the timeline's.
    const Timeline& t = measureClock.timeline;
    for (int64_t k = measureAtFrame(t, 44100 * 3) + 1; measureStartFrame(t, k) < 44100 * 6; ++k)
        ASSERT_TRUE(fromQuarter(moved, measureStartFrame(t, k) - 44100 * 3, measureQuarter(k), 0)) << k;
    EXPECT_EQ(measure.load() & 3, measureQuarter(measureClock.measure));

    for (double bpm : {double(NAN), 0.0, -5.0, 1e12}) {
        restart();
        measureClock.on = true;
        measureClock.timeline = {bpm, 0, 0, 44100};
        play(44100 * 2 + 10);
        EXPECT_EQ(totalMeasure.load(), 2u) << bpm;
    }
}

// A timeline a few frames off (the drift correction moving a start) is met by the end of the
// measure under way, without a jump: that measure is the frames longer or shorter. One further
// off (a cycle the engine sat out) is met at once: the measure goes on from the timeline's place.
TEST_F(PlaybackTimeline, ANearTimelineIsMetWithinTheMeasure) {
    const struct {
        int shift;
        bool atOnce;
    } rows[] = {{20, false}, {-20, false}, {37, true}, {-37, true}, {-256, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shift);
        restart();
        measureClock.on = true;
        measureClock.timeline = {120, 0, 0, 44100};
        play(44100 + 22050);
        measureClock.timeline.frame = row.shift;
        const std::vector<uint8_t> rest = play(44100 * 3);
        EXPECT_EQ(measureClock.jumps, 0u);
        EXPECT_EQ(measureClock.catchUps, row.atOnce ? 1u : 0u);
        // Later in measure 1: from the timeline's place in it, or still from the engine's.
        const int64_t at = 44100 + 30000;
        const int64_t began = row.atOnce ? measureStartFrame(measureClock.timeline, 1) : 44100;
        ASSERT_TRUE(fromQuarter(rest, at - 44100 - 22050, 1, static_cast<uint32_t>(at - began) * 4));
        for (int64_t k = 2; k < 4; ++k)
            ASSERT_TRUE(fromQuarter(rest, measureStartFrame(measureClock.timeline, k) - 44100 - 22050, k & 3, 0)) << k;
    }
}

// While the loops are still those of another tempo (a rebuild under way), the timeline's
// measures still start where it says, each with its own quarter; one of more than two quarters
// is silent past them, and none stalls the callback, in either mode.
TEST_F(PlaybackTimeline, LoopsOfAnotherTempoKeepTheTimelinesMeasures) {
    for (bool sequencer : {false, true}) {
        for (double bpm : {15.0, 29.0, 999.0}) {
            SCOPED_TRACE(bpm);
            SCOPED_TRACE(sequencer);
            for (int step = 0; step < patternSteps; ++step) setPatternStep(0, step, 1);
            seqMode.store(sequencer);
            restart();
            if (sequencer) startAtStep(0);
            measureClock.on = true;
            measureClock.timeline = {bpm, 0, 3000, 44100};
            const Timeline& t = measureClock.timeline;
            const std::vector<uint8_t> stream = play(44100 * 12, 1024);
            for (int64_t k = 1; measureStartFrame(t, k + 1) < 44100 * 12; ++k) {
                const int64_t start = measureStartFrame(t, k);
                ASSERT_TRUE(fromQuarter(stream, start, measureQuarter(k), 0))
                    << k << " at " << start << " holds " << sampleAt(stream.data(), static_cast<uint32_t>(start * 4))
                    << " jumps " << measureClock.jumps;
                if (measureFrames(t, k) > 2 * 44100) {
                    ASSERT_EQ(sampleAt(stream.data(), static_cast<uint32_t>(start + 2 * 44100 + 5) * 4), 0) << k;
                }
            }
            playing.store(false);
        }
    }
}

// A sequencer start among peers waits for its frame: silent and in place until then (a start
// time not yet known holds it whole), then step 3's measure from its first frame, on the
// timeline's measure 3 (quarter 3), which starts there, whatever quarter the performance
// counter is on.
TEST_F(PlaybackTimeline, AStartWaitsSilentForItsFrame) {
    for (int step = 0; step < 8; ++step) setPatternStep(0, step, 1);
    seqMode.store(true);
    restart();
    startAtStep(3);
    measureClock.on = true;
    const Timeline t{120, 0, 45100 - 3 * 44100, 44100}; // measure 3 starts on frame 45100
    measureClock.timeline = t;
    measureClock.startFrame = INT64_MAX;
    const std::vector<uint8_t> held = play(4096);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(totalMeasure.load(), 3u);
    EXPECT_EQ(loopPos.load(), 0u);
    restart();
    startAtStep(3);
    measureClock.on = true;
    measureClock.timeline = t;
    const int64_t start = measureStartFrame(t, 3);
    measureClock.startFrame = start;
    measure.store(6); // the performance counter's quarter is not the step's
    const std::vector<uint8_t> stream = play(static_cast<uint32_t>(start) + 44100 + 10);
    for (int64_t f = 0; f < start; ++f) ASSERT_EQ(sampleAt(stream.data(), static_cast<uint32_t>(f * 4)), 0) << f;
    EXPECT_EQ(start, 45100);
    EXPECT_TRUE(fromQuarter(stream, start, 3, 0));
    EXPECT_TRUE(fromQuarter(stream, start + 20000, 3, 80000));
    EXPECT_EQ(totalMeasure.load(), 4u) << "step 3, then step 4 from the next measure";
    playing.store(false);
}

// Cycles moved through unheard (the main thread held the engine through them) on a timeline: the
// frames heard after them are those playing every cycle would have given, on a fractional
// tempo and on a drifting clock, in both modes, so each measure still starts where the timeline
// says, and the counters end where they would.
TEST_F(PlaybackTimeline, CyclesMovedThroughUnheardKeepTheTimelinesMeasures) {
    const Timeline timelines[] = {{123.45, 0.25, 1000, 44100}, {120, -1, 333, 44100 * 1.0002}};
    for (bool sequencer : {false, true}) {
        for (const Timeline& t : timelines) {
            SCOPED_TRACE(testing::Message() << (sequencer ? "sequencer " : "performance ") << t.bpm);
            for (int step = 0; step < 16; ++step) setPatternStep(0, step, 1);
            seqMode.store(sequencer);
            const uint32_t period = 256, periods = 44100 * 6 / period;
            // Every cycle played, then the same with runs of 3, 40 and 170 cycles moved through.
            const auto run = [&](bool skipping) {
                restart();
                if (sequencer) startAtStep(0);
                measureClock.on = true;
                measureClock.timeline = t;
                std::vector<uint8_t> stream(periods * period * 4, 0);
                std::vector<bool> heard(periods, true);
                for (uint32_t c = 0; c < periods; ++c) {
                    const bool skipped =
                        skipping && ((c >= 100 && c < 103) || (c >= 300 && c < 340) || (c >= 500 && c < 670));
                    if (skipped) advancePlayback(period * 4);
                    else callback(nullptr, stream.data() + c * period * 4, static_cast<int>(period * 4));
                    heard[c] = !skipped;
                }
                return std::make_tuple(stream, heard, totalMeasure.load(), measureClock.measure, loopPos.load());
            };
            const auto [all, allHeard, allSteps, allMeasure, allPos] = run(false);
            const uint32_t jumps = measureClock.jumps;
            const auto [some, heard, steps, lastMeasure, pos] = run(true);
            for (uint32_t c = 0; c < periods; ++c) {
                if (!heard[c]) continue;
                ASSERT_TRUE(std::equal(all.begin() + c * period * 4, all.begin() + (c + 1) * period * 4,
                                       some.begin() + c * period * 4))
                    << "cycle " << c;
            }
            EXPECT_EQ(steps, allSteps);
            EXPECT_EQ(lastMeasure, allMeasure);
            EXPECT_EQ(pos, allPos);
            EXPECT_EQ(measureClock.jumps, jumps) << "moved onto the timeline only at the start";
            EXPECT_EQ(measureClock.catchUps, 0u);
            playing.store(false);
        }
    }
}

// MIDI clock out on a timeline (Link peers at 133.7 bpm, on a clock 200 ppm fast): over ten
// minutes of periods every tick lies within half a frame of the timeline's tick, none is
// missing or doubled, and every 48th falls on the frame where a measure's sound starts; a
// sequencer start that waits for its bar sends no tick before its frame and its first on it.
TEST_F(PlaybackTimeline, MidiClocksFallOnTheTimelinesTicks) {
    restart();
    measureClock.on = true;
    const Timeline t{133.7, 0.3, 1000, 44100 * 1.0002};
    measureClock.timeline = t;
    const uint32_t period = 256, periods = 44100 * 600 / period;
    std::vector<int64_t> ticks;
    std::vector<uint8_t> sound;
    for (uint32_t c = 0; c < periods; ++c) {
        uint32_t offsets[256], count = 0;
        ASSERT_TRUE(timelineClocksInSpan(0, period, offsets, 256, count));
        for (uint32_t i = 0; i < count; ++i) ticks.push_back(playedFrames + offsets[i]);
        std::vector<uint8_t> stream(period * 4, 0);
        callback(nullptr, stream.data(), static_cast<int>(period * 4));
        if (c < 44100 * 20 / period) sound.insert(sound.end(), stream.begin(), stream.end());
    }
    ASSERT_GT(ticks.size(), 600u * 133 * 24 / 60);
    const auto first = static_cast<int64_t>(std::llround(beatAtFrame(t, static_cast<double>(ticks[0])) * 24));
    for (size_t i = 0; i < ticks.size(); ++i) {
        const double exact = frameOfBeat(t, static_cast<double>(first + static_cast<int64_t>(i)) / 24);
        ASSERT_LE(std::fabs(static_cast<double>(ticks[i]) - exact), 0.5) << "tick " << i;
        if ((first + static_cast<int64_t>(i)) % 48 != 0) continue;
        const int64_t k = (first + static_cast<int64_t>(i)) / 48;
        ASSERT_EQ(ticks[i], measureStartFrame(t, k)) << "measure " << k;
        if (ticks[i] < 44100 * 20 && k > measureAtFrame(t, 0)) {
            ASSERT_TRUE(fromQuarter(sound, ticks[i], measureQuarter(k), 0)) << "measure " << k;
        }
    }

    // A timeline mapped afresh each cycle moves by fractions of a frame: a tick at a period's edge
    // is still sent once, neither dropped nor doubled.
    restart();
    measureClock.on = true;
    std::vector<int64_t> moving;
    for (uint32_t c = 0; c < 44100 * 60 / period; ++c) {
        measureClock.timeline = t;
        measureClock.timeline.frame += (c % 3 == 0 ? 0.6 : c % 3 == 1 ? -0.6 : 0);
        uint32_t offsets[256], count = 0;
        ASSERT_TRUE(timelineClocksInSpan(0, period, offsets, 256, count));
        for (uint32_t i = 0; i < count; ++i) moving.push_back(playedFrames + offsets[i]);
        std::vector<uint8_t> stream(period * 4, 0);
        callback(nullptr, stream.data(), static_cast<int>(period * 4));
    }
    const auto firstMoving = static_cast<int64_t>(std::llround(beatAtFrame(t, static_cast<double>(moving[0])) * 24));
    const auto lastMoving = static_cast<int64_t>(std::llround(beatAtFrame(t, static_cast<double>(moving.back())) * 24));
    EXPECT_EQ(static_cast<int64_t>(moving.size()), lastMoving - firstMoving + 1) << "a tick dropped or doubled";
    for (size_t i = 1; i < moving.size(); ++i) ASSERT_GT(moving[i], moving[i - 1]) << i;

    for (int step = 0; step < 8; ++step) setPatternStep(0, step, 1);
    seqMode.store(true);
    restart();
    startAtStep(3);
    measureClock.on = true;
    measureClock.timeline = {120, 0, 45100 - 3 * 44100, 44100}; // measure 3 starts on frame 45100
    measureClock.startFrame = 45100;
    std::vector<int64_t> held;
    for (uint32_t at = 0; at < 44100 * 2; at += period) {
        uint32_t offsets[256], count = 0;
        ASSERT_TRUE(timelineClocksInSpan(0, period, offsets, 256, count));
        for (uint32_t i = 0; i < count; ++i) held.push_back(playedFrames + offsets[i]);
        std::vector<uint8_t> stream(period * 4, 0);
        callback(nullptr, stream.data(), static_cast<int>(period * 4));
    }
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held[0], 45100);
    playing.store(false);
    seqMode.store(false);
}
