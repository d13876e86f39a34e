// The callback and the premix: measure ends, both modes, the counters, and the pattern past
// step 1023.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/loops.h"
#include "audio/mixer.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "audioFixture.h"

// Each test runs in its own process at the program-load loop length of tempo 120 (a measure
// of 176400 bytes). Track 0 plays a length-1 loop of a ramp, so every quarter of it differs:
// byte b of quarter q holds rendered((q * M + b) / 2).
class Playback : public ::testing::Test {
protected:
    void SetUp() override { loopRampOnTrack0(sample); }
    static std::vector<uint8_t> play(uint32_t bytes) {
        std::vector<uint8_t> stream(bytes, 0); // SDL hands the callback silence
        callback(nullptr, stream.data(), static_cast<int>(bytes));
        return stream;
    }
    // Checks `bytes` of the stream from `at` against quarter q of track 0 from `from`, at `volume`.
    static void expectQuarter(const std::vector<uint8_t>& stream, uint32_t at, uint32_t bytes, uint32_t q,
                              uint32_t from, int volume = 128) {
        const uint32_t m = measureBytes();
        for (uint32_t b = 0; b < bytes; b += 2)
            ASSERT_EQ(sampleAt(stream.data(), at + b), mixSample(0, rendered((q * m + from + b) / 2), volume))
                << "stream byte " << at + b;
    }
    static bool silent(const std::vector<uint8_t>& stream) {
        for (uint8_t b : stream)
            if (b != 0) return false;
        return true;
    }
    std::vector<uint8_t> sample = rampBytes(705600 + 4);
};

TEST_F(Playback, ABufferThatCrossesAMeasureEndIsSplitThere) {
    for (bool sequencer : {false, true}) {
        SCOPED_TRACE(sequencer ? "sequencer" : "performance");
        measure.store(0);
        if (sequencer) {
            setTrackOn(0, false);
            setPatternStep(0, 0, 1);
            setPatternStep(0, 1, 1);
            seqMode.store(true);
            startAtStep(0);
        } else {
            setTrackOn(0, true);
            seqMode.store(false);
            playing.store(false);
            totalMeasure.store(0);
            loopPos.store(0);
        }
        for (int i = 0; i < 5; ++i) expectQuarter(play(32768), 0, 32768, 0, 32768 * i);
        EXPECT_EQ(loopPos.load(), 163840u);
        EXPECT_EQ(totalMeasure.load(), 0u);
        redraw.store(false);

        const auto sixth = play(32768);
        expectQuarter(sixth, 0, 12560, 0, 163840);
        expectQuarter(sixth, 12560, 20208, 1, 0);
        EXPECT_EQ(measure.load(), 1);
        EXPECT_EQ(totalMeasure.load(), 1u);
        EXPECT_EQ(loopPos.load(), 20208u);
        EXPECT_TRUE(redraw.load());
    }
}

TEST_F(Playback, AStoppedSequencerWritesNothingAndMovesNothing) {
    setTrackOn(0, true);
    setPatternStep(0, 0, 1);
    remixLoops();
    seqMode.store(true);
    playing.store(false);
    loopPos.store(4000);
    measure.store(5);
    totalMeasure.store(3);
    std::vector<uint8_t> stream(32768, 0x55);
    callback(nullptr, stream.data(), 32768);
    EXPECT_EQ(stream, std::vector<uint8_t>(32768, 0x55));
    EXPECT_EQ(loopPos.load(), 4000u);
    EXPECT_EQ(measure.load(), 5);
    EXPECT_EQ(totalMeasure.load(), 3u);
    EXPECT_FALSE(redraw.load());
}

TEST_F(Playback, PerformanceModeWithEveryTrackOffStillCountsMeasures) {
    seqMode.store(false);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(silent(play(32768)));
    EXPECT_TRUE(redraw.exchange(false));
    EXPECT_EQ(totalMeasure.load(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(silent(play(32768)));
    EXPECT_TRUE(redraw.load());
    EXPECT_EQ(measure.load(), 2);
    EXPECT_EQ(totalMeasure.load(), 2u);
}

TEST_F(Playback, TheMeasureCountersSelectTheQuarter) {
    setTrackVolume(0, 64);
    // Performance mode: `measure` starts at 5 after start-up, so quarter 1 plays first.
    seqMode.store(false);
    setTrackOn(0, true);
    measure.store(5);
    expectQuarter(play(32768), 0, 32768, 1, 0, 64);
    // Sequencer mode: step 5 plays quarter 1, whatever `measure` holds.
    setTrackOn(0, false);
    setPatternStep(0, 5, 1);
    measure.store(2);
    seqMode.store(true);
    startAtStep(5);
    expectQuarter(play(32768), 0, 32768, 1, 0, 64);
}

TEST_F(Playback, SequencerModeHearsPatternsAndPerformanceModeHearsOnFlags) {
    auto other = rampBytes(705600 + 4);
    putInSlot(1, other);
    song.tracks[1].sample = 1;
    song.tracks[1].length = 1;
    SetLoop(mainSample[1], 1, 0);
    // Track 0 is off but patterned at step 0; track 1 is on but not patterned.
    setTrackOn(0, false);
    setPatternStep(0, 0, 1);
    setTrackOn(1, true);
    seqMode.store(true);
    startAtStep(0);
    expectQuarter(play(32768), 0, 32768, 0, 0);

    seqMode.store(false);
    playing.store(false);
    loopPos.store(0);
    measure.store(0);
    setTrackOn(1, false);
    EXPECT_TRUE(silent(play(32768))); // track 0's pattern is not heard
}

TEST_F(Playback, Track41NeverSounds) {
    changeTempo(120);
    for (int t = 0; t <= drumTrack; ++t) setTrackOn(t, false);
    setTrackOn(41, true);
    for (int step = 0; step < patternSteps; ++step) setPatternStep(41, step, 1);
    EXPECT_EQ(loop[41], nullptr);
    seqMode.store(false);
    EXPECT_TRUE(silent(play(32768)));
    seqMode.store(true);
    startAtStep(0);
    EXPECT_TRUE(silent(play(32768)));
}

TEST_F(Playback, AMeasureShorterThanThePositionEndsAtOnce) {
    for (bool sequencer : {false, true}) {
        for (uint32_t pos : {170000u, 88200u}) {
            SCOPED_TRACE(pos);
            changeTempo(120);
            song.tracks[0].length = 1;
            SetLoop(mainSample[0], 0, 0);
            setTrackOn(0, !sequencer);
            setPatternStep(0, 1, 1);
            measure.store(0);
            totalMeasure.store(0);
            seqMode.store(sequencer);
            playing.store(sequencer);
            loopPos.store(pos);
            changeTempo(240); // a measure of 88200 bytes
            SetLoop(mainSample[0], 0, 0);
            const auto stream = play(32768);
            expectQuarter(stream, 0, 32768, 1, 0);
            EXPECT_EQ(measure.load(), 1);
            EXPECT_EQ(totalMeasure.load(), 1u);
            EXPECT_EQ(loopPos.load(), 32768u);
        }
    }
}

TEST_F(Playback, ThePatternStartsAgainAfterStep1023) {
    setTrackOn(0, false);
    setPatternStep(0, 0, 1);
    setPatternStep(0, 5, 1);
    seqMode.store(true);
    startAtStep(1023); // not patterned: silence
    EXPECT_TRUE(silent(play(32768)));
    loopPos.store(measureBytes() - 100);
    const auto stream = play(32768);
    EXPECT_EQ(totalMeasure.load(), 1024u);
    expectQuarter(stream, 100, 32768 - 100, 0, 0); // step 1024 plays step 0
    haltTransport();
    startAtStep(1029); // step 5, quarter 1
    expectQuarter(play(32768), 0, 32768, 1, 0);
}

// The premix against a plain track-by-track mix of whole measures, one sample at a time: random
// loops with loud samples (so sums clip often), every volume from 0 to 255 in use, random
// patterns, at measure lengths that are and are not a multiple of the premix's blocks.
TEST_F(Playback, ThePremixEqualsATrackByTrackMix) {
    std::mt19937 rng(17);
    for (int tempo : {120, 15, 21, 999}) {
        SCOPED_TRACE(tempo);
        changeTempo(tempo);
        const uint32_t m = measureBytes();
        for (int t = 0; t < trackCount; ++t) {
            if (!loop[t]) continue;
            for (uint32_t b = 0; b < loopLength; ++b) loop[t][b] = static_cast<uint8_t>(rng());
        }
        for (int round = 0; round < 4; ++round) {
            const uint32_t step = rng() % 2048;
            for (int t = 0; t < trackCount; ++t) {
                const int volume = t < 3 ? (round * 3 + t) * 23 : static_cast<int>(rng() % 256);
                setTrackVolume(t, t == 3 ? 0 : t == 4 ? 255 : t == 5 ? 128 : volume);
                setPatternStep(t, patternIndex(step), rng() % 4 != 0 ? 1 : 0);
            }
            totalMeasure.store(step);
            remixLoops();

            std::vector<int16_t> expected(m / 2, 0);
            for (int t = 0; t < trackCount; ++t) {
                if (!loop[t] || patternStep(t, patternIndex(step)) == 0) continue;
                const uint8_t* from = loop[t] + (step & 3) * m;
                for (uint32_t k = 0; k < m / 2; ++k)
                    expected[k] = mixSample(expected[k], sampleAt(from, 2 * k), trackVolume(t));
            }
            ASSERT_EQ(std::memcmp(mainLoop, expected.data(), m), 0) << "step " << step;
        }
    }
}

// A slower tempo while the sequencer plays makes the measure in progress longer than its
// premix: that measure ends where its premix ends, and the next step is premixed at the new
// tempo. The bytes of mainLoop behind the premix (what an older, longer premix left) are
// never heard.
TEST_F(Playback, AMeasureThatGrowsEndsWhereItsPremixEnds) {
    sample = rampBytes(2822400 + 4); // a whole loop at tempo 30
    putInSlot(0, sample);
    const auto render = [](int tempo) {
        changeTempo(tempo);
        song.tracks[0].length = 1;
        SetLoop(mainSample[0], 0, 0);
    };
    // A loud step 0 at tempo 30 fills all of mainLoop's 705600 bytes.
    render(30);
    setTrackOn(drumTrack, false);
    setPatternStep(0, 0, 1);
    seqMode.store(true);
    startAtStep(0);
    expectQuarter(play(65536), 0, 65536, 0, 0);
    // Tempo 120 and nothing set: the measure in progress ends at its new length, 176400.
    setPatternStep(0, 0, 0);
    render(120);
    expectQuarter(play(176400 - 65536), 0, 176400 - 65536, 0, 65536);
    EXPECT_EQ(totalMeasure.load(), 1u);
    EXPECT_TRUE(silent(play(50000)));
    // Back to tempo 30 within silent step 1, whose premix holds 176400 bytes; step 2 is set.
    setPatternStep(0, 2, 1);
    render(30);
    const uint32_t rest = 176400 - 50000;
    const auto stream = play(rest + 300000);
    EXPECT_TRUE(silent(std::vector<uint8_t>(stream.begin(), stream.begin() + rest)))
        << "sound of the older premix played again";
    EXPECT_EQ(totalMeasure.load(), 2u);
    expectQuarter(stream, rest, 300000, 2, 0);

    // One tempo step down (the '-' key) in the middle of step 3's measure at tempo 120: the
    // measure keeps its premix's 176400 bytes, not the 177880 of tempo 119, then silent step 4.
    render(120);
    setPatternStep(0, 3, 1);
    haltTransport();
    startAtStep(3);
    loopPos.store(100000);
    render(119);
    const auto tail = play(76400 + 2000);
    for (uint32_t b = 0; b < 76400; b += 2)
        ASSERT_EQ(sampleAt(tail.data(), b), rendered((3 * 176400 + 100000 + b) / 2)) << "stream byte " << b;
    EXPECT_EQ(totalMeasure.load(), 4u);
    EXPECT_TRUE(silent(std::vector<uint8_t>(tail.begin() + 76400, tail.end())));
}

// A measure in sequencer mode is mixed from the loop quarters it took at its start. Loops
// rebuilt while it plays (twice, so that the buffer it took is written again, and a tempo
// change twice) are heard from the next measure on; the measure in progress keeps its sound,
// played in small pieces.
TEST_F(Playback, LoopsRebuiltDuringAMeasureAreHeardFromTheNextOne) {
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        SCOPED_TRACE(rebuild == 0 ? "offsets" : "tempo");
        changeTempo(120);
        SetLoop(mainSample[0], 0, 0);
        setTrackOn(drumTrack, false);
        for (int step = 0; step < 3; ++step) setPatternStep(0, step, 1);
        seqMode.store(true);
        startAtStep(0);
        const uint32_t m = measureBytes();
        // Into step 1, whose measure the callback took from the loops.
        const auto first = play(m + 40000);
        expectQuarter(first, m, 40000, 1, 0);
        // Each rebuild from another ramp, so that a buffer written again sounds different.
        std::vector<uint8_t> later[2] = {rampBytes(705600 + 4, 1000), rampBytes(705600 + 4, 2000)};
        for (int i = 0; i < 2; ++i) {
            putInSlot(0, later[i]);
            if (rebuild == 0) SetLoop(mainSample[0], 0, 0);
            else changeTempo(i == 0 ? 119 : 120);
        }
        std::vector<uint8_t> rest;
        for (uint32_t at = 40000; at < m; at += 256) {
            auto piece = play(std::min<uint32_t>(256, m - at));
            rest.insert(rest.end(), piece.begin(), piece.end());
        }
        expectQuarter(rest, 0, m - 40000, 1, 40000);
        EXPECT_EQ(totalMeasure.load(), 2u);
        // Step 2 from the last rebuild: its quarter 2.
        const auto next = play(1000);
        for (uint32_t b = 0; b < 1000; b += 2)
            ASSERT_EQ(sampleAt(next.data(), b), mixSample(0, rendered(2000 + (2 * m + b) / 2), 128)) << "byte " << b;
        haltTransport();
        putInSlot(0, sample);
    }
}

// A stretch the engine moves through unheard (a JACK cycle it missed) leaves it where playing
// the stretch would: the same positions and counters, the same measure taken, and the same sound
// from there on, across measure ends, in both modes, from a measure's start or its middle.
TEST_F(Playback, AStretchMovedThroughUnheardEndsWherePlayingItWould) {
    for (int step = 0; step < 16; ++step) setPatternStep(0, step, step % 3 == 1 ? 0 : 1);
    setTrackVolume(0, 100);
    const uint32_t m = measureBytes();
    struct Case {
        bool sequencer;
        uint32_t from; // loopPos at the start
        uint32_t bytes;
    };
    const Case cases[] = {
        {false, 0, 1024}, {false, 163840, m - 163840}, {false, 4000, 3 * m + 1236}, {false, 0, 5 * m},
        {true, 0, 1024},  {true, 163840, m - 163840},  {true, 4000, 3 * m + 1236},  {true, 0, 5 * m},
    };
    const auto setUpState = [&](const Case& c) {
        measure.store(5);
        setTrackOn(0, true);
        if (c.sequencer) {
            seqMode.store(true);
            playing.store(false);
            startAtStep(2);
        } else {
            seqMode.store(false);
            playing.store(false);
            totalMeasure.store(2);
        }
        loopPos.store(c.from);
    };
    struct After {
        uint32_t loopPos, totalMeasure, taken;
        int32_t measure;
        std::vector<uint8_t> sound;
    };
    const auto after = [&](uint32_t takenBefore) {
        After a{loopPos.load(), totalMeasure.load(), measuresTaken - takenBefore, measure.load(), {}};
        a.sound = play(m + 8000); // across the next measure end
        return a;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sequencer ? "sequencer" : "performance") << " from " << c.from << ", "
                                        << c.bytes << " bytes");
        setUpState(c);
        uint32_t taken = measuresTaken;
        play(c.bytes);
        const After played = after(taken);
        setUpState(c);
        taken = measuresTaken;
        advancePlayback(c.bytes);
        const After moved = after(taken);
        EXPECT_EQ(moved.loopPos, played.loopPos);
        EXPECT_EQ(moved.totalMeasure, played.totalMeasure);
        EXPECT_EQ(moved.measure, played.measure);
        EXPECT_EQ(moved.taken, played.taken);
        EXPECT_TRUE(moved.sound == played.sound) << "the sound after the stretch differs";
        EXPECT_FALSE(silent(moved.sound));
    }
}
