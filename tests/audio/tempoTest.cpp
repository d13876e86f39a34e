// Tempo and the drum channel: loop geometry at every tempo, the drum hits, and the rebuild of
// every loop at a tempo change.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audioFixture.h"

class Tempo : public ::testing::Test {
protected:
    void SetUp() override {
        applyTrackDefaults();
        drumSample = drum.data();
        drumSampleLen = static_cast<uint32_t>(drum.size());
    }
    std::vector<uint8_t> drum = rampBytes(50000, 1); // no zero sample: silence means no hit
};

TEST_F(Tempo, LoopGeometry) {
    struct Row {
        int tempo;
        uint32_t length, measure, beat, kick;
    };
    const Row rows[] = {
        {15, 5644800, 1411200, 705600, 22050},
        {21, 4031996, 1007996, 503999, 22050},
        {60, 1411200, 352800, 176400, 22050},
        {120, 705600, 176400, 88200, 22050},
        {239, 354276, 88568, 44284, 22050},
        {240, 352800, 88200, 44100, 44100},
        {241, 351336, 87832, 43917, 43917},
        {300, 282240, 70560, 35280, 35280},
        {999, 84756, 21188, 10594, 10594},
        // Brought to the nearest bound.
        {14, 5644800, 1411200, 705600, 22050},
        {0, 5644800, 1411200, 705600, 22050},
        {INT_MIN, 5644800, 1411200, 705600, 22050},
        {1000, 84756, 21188, 10594, 10594},
        {INT_MAX, 84756, 21188, 10594, 10594},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tempo);
        changeTempo(r.tempo);
        EXPECT_EQ(loopLength, r.length);
        EXPECT_EQ(measureBytes(), r.measure);
        EXPECT_EQ(loopLength / 8, r.beat);
        EXPECT_EQ(kickBytes(loopLength), r.kick);
        EXPECT_LE(measureBytes(), mainLoopBytes);
    }
}

// Against exact integer division: the 64-bit mantissa falls 4 bytes short at exactly these.
TEST_F(Tempo, LoopLengthOverTheWholeRange) {
    const int shortBy4[] = {21, 42, 84, 168, 336, 441, 672, 675, 882};
    for (int tempo = minTempo; tempo <= maxTempo; ++tempo) {
        const uint32_t exact = (84672000u / static_cast<uint32_t>(tempo)) & ~3u;
        const bool isShort = std::find(std::begin(shortBy4), std::end(shortBy4), tempo) != std::end(shortBy4);
        EXPECT_EQ(loopLengthForTempo(tempo), isShort ? exact - 4 : exact) << "tempo " << tempo;
    }
}

TEST_F(Tempo, DrumHitsOnEveryBeat) {
    struct Row {
        int tempo;
        uint32_t kick;
        uint32_t starts[8];
    };
    const Row rows[] = {
        {120, 22050, {0, 88200, 176400, 264600, 352800, 441000, 529200, 617400}},
        {239, 22050, {0, 44284, 88568, 132852, 177136, 221420, 265704, 309988}},
        {240, 44100, {0, 44100, 88200, 132300, 176400, 220500, 264600, 308700}},
        {241, 43917, {0, 43916, 87832, 131748, 175668, 219584, 263500, 307416}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tempo);
        changeTempo(r.tempo);
        std::vector<int16_t> expected(loopLength / 2, 0);
        for (uint32_t start : r.starts)
            for (uint32_t k = 0; k < r.kick / 2; ++k) expected[start / 2 + k] = rampValue(1 + k);
        for (uint32_t j = 0; j < loopLength / 2; ++j)
            ASSERT_EQ(sampleAt(loop[drumTrack], 2 * j), expected[j]) << "byte " << 2 * j;
    }
}

TEST_F(Tempo, AShortDrumSampleGivesShortHits) {
    drumSampleLen = 1000;
    changeTempo(120);
    for (uint32_t b = 0; b < loopLength; b += 2) {
        const uint32_t inBeat = b % 88200;
        ASSERT_EQ(sampleAt(loop[drumTrack], b), inBeat < 1000 ? rampValue(1 + inBeat / 2) : 0) << "byte " << b;
    }
}

TEST_F(Tempo, EveryTempoChangeSwitchesTheDrumChannelOnAtUnity) {
    for (int tempo : {120, 120, 300}) {
        setTrackOn(drumTrack, false);
        setTrackVolume(drumTrack, 7);
        song.tracks[drumTrack].drumFlag = 0;
        changeTempo(tempo);
        EXPECT_TRUE(trackOn(drumTrack));
        EXPECT_EQ(trackVolume(drumTrack), 128);
        EXPECT_EQ(song.tracks[drumTrack].drumFlag, 1);
    }
}

TEST_F(Tempo, RebuildsEverySampleTrackFromItsStoredOffset) {
    auto sample = rampBytes(400000);
    putInSlot(0, sample);
    song.tracks[0].offset = 10000;
    song.tracks[1].offset = 300000; // beyond the range at tempo 60
    song.tracks[2].sample = 2;      // an empty slot
    song.tracks[2].offset = 4444;
    loopPos.store(1234);
    measure.store(7);
    totalMeasure.store(99);
    mainLoop[5] = 42;

    changeTempo(60); // slices of 352800 bytes: range 47200
    // Track 1 plays from 300000 reduced into the range, 16800, and keeps its offset.
    EXPECT_EQ(song.tracks[0].offset, 10000u);
    EXPECT_EQ(song.tracks[1].offset, 300000u);
    EXPECT_EQ(song.tracks[2].offset, 4444u);
    for (uint32_t b = 0; b < loopLength; b += 2) {
        ASSERT_EQ(sampleAt(loop[0], b), rendered(5000 + (b % 352800) / 2)) << "byte " << b;
        ASSERT_EQ(sampleAt(loop[1], b), rendered(8400 + (b % 352800) / 2)) << "byte " << b;
        ASSERT_EQ(sampleAt(loop[2], b), 0) << "byte " << b;
    }
    for (int t = 3; t < sampleTrackCount; ++t) ASSERT_NE(loop[t], nullptr);
    EXPECT_EQ(loop[41], nullptr);
    // The playback position and the premix are left alone.
    EXPECT_EQ(loopPos.load(), 1234u);
    EXPECT_EQ(measure.load(), 7);
    EXPECT_EQ(totalMeasure.load(), 99u);
    EXPECT_EQ(mainLoop[5], 42);
}

// A fractional tempo's loop length rebuilds every loop as a whole tempo's does; a length beyond
// the slowest tempo's is brought to it, so no loop outgrows its memory or the premix.
TEST_F(Tempo, ALoopLengthOfAnyTempoRebuildsWithinTheBounds) {
    const struct {
        uint32_t asked, expected;
    } rows[] = {
        {loopLengthForBpm(123.45), 16 * 42868}, // two beats at 123.45: 42867.6 frames, rounded up
        {loopLengthForBpm(120), 705600},
        {0xfffffff0u, loopLengthForTempo(minTempo)},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(rebuildLoops(row.asked)) << row.asked;
        EXPECT_EQ(loopLength, row.expected) << row.asked;
        EXPECT_EQ(song.tracks[drumTrack].on, 1);
    }
}
