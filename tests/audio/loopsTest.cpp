// Track loops: slices cut from a ramp sample, their offsets and lengths, and the track commands
// that render them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "audio/loops.h"
#include "audio/mixer.h"
#include "audio/tempo.h"
#include "audioFixture.h"

// Every test runs in its own process at the program-load loop length of tempo 120.
static constexpr uint32_t quarterSlice = 176400; // length 4 at tempo 120

static bool silent(const uint8_t* buffer, uint32_t bytes) {
    return std::all_of(buffer, buffer + bytes, [](uint8_t b) { return b == 0; });
}

class Loops : public ::testing::Test {
protected:
    void SetUp() override { applyTrackDefaults(); }
};

TEST_F(Loops, OffsetStepsReduceIntoTheRange) {
    enum Op { inc, dec };
    struct Row {
        const char* name;
        uint32_t range;
        uint32_t offset;
        Op op;
        int steps;
        uint32_t expected;
        bool rerenders;
    };
    const Row rows[] = {
        {"one step forward from 0", 1000000, 0, inc, 1, 1376, true},
        {"one step back from 2752", 1000000, 2752, dec, 1, 1372, true},
        {"four steps move exactly", 1000000, 8, inc, 4, 5520, true},
        {"twenty steps move exactly", 1000000, 27560, dec, 20, 0, true},
        {"back at 1378 does nothing", 1000000, 1378, dec, 1, 1378, false},
        {"back at 1000 by 20 does nothing", 1000000, 1000, dec, 20, 1000, false},
        {"twenty back from 2000 wraps modulo 2^32", 1000000, 2000, dec, 20, 941736, true},
        {"forward past the end wraps to the start", 100000, 99000, inc, 1, 376, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto sample = rampBytes(quarterSlice + r.range);
        putInSlot(0, sample);
        SetLoop(mainSample[0], 3, 0);
        song.tracks[3].offset = r.offset; // as a song file may hold it
        const uint8_t* before = loop[3];
        if (r.op == inc) incLoop(3, r.steps);
        else decLoop(3, r.steps);
        EXPECT_EQ(song.tracks[3].offset, r.expected);
        // A re-render always allocates the new buffer while the old one still exists.
        EXPECT_EQ(loop[3] != before, r.rerenders);
        if (r.rerenders) {
            EXPECT_EQ(sampleAt(loop[3], 0), rendered(r.expected / 2));
        }
    }
}

TEST_F(Loops, LengthFourRepeatsTheSliceFromTheOffset) {
    auto sample = rampBytes(quarterSlice + 50000);
    putInSlot(0, sample);
    SetLoop(mainSample[0], 0, 10002); // reduced to 10000
    ASSERT_EQ(song.tracks[0].offset, 10000u);
    for (uint32_t b = 0; b < loopLength; b += 2)
        ASSERT_EQ(sampleAt(loop[0], b), rendered(5000 + (b % quarterSlice) / 2)) << "byte " << b;
}

TEST_F(Loops, LengthOneQuartersAreSuccessiveMeasures) {
    auto sample = rampBytes(loopLength + 4);
    putInSlot(0, sample);
    song.tracks[0].length = 1;
    SetLoop(mainSample[0], 0, 0);
    const uint32_t m = measureBytes();
    for (uint32_t q = 0; q < 4; ++q)
        for (uint32_t b = 0; b < m; b += 2) ASSERT_EQ(sampleAt(loop[0], q * m + b), rendered((q * m + b) / 2));
}

TEST_F(Loops, LengthThirtyTwoCopiesStartOnRoundedBeats) {
    // Only the first frame of the slice is marked, so every marked frame of the loop is a copy's start.
    std::vector<uint8_t> sample(200000, 0);
    const int16_t mark = 1000;
    std::memcpy(&sample[4000], &mark, 2);
    putInSlot(0, sample);
    song.tracks[0].length = 32;
    SetLoop(mainSample[0], 0, 4000);
    std::vector<uint32_t> starts;
    for (uint32_t b = 0; b < loopLength; b += 2)
        if (sampleAt(loop[0], b) != 0) {
            EXPECT_EQ(sampleAt(loop[0], b), 625);
            starts.push_back(b);
        }
    ASSERT_EQ(starts.size(), 32u);
    const uint32_t firstStarts[] = {0, 22048, 44100, 66148, 88200, 110248, 132300};
    for (std::size_t i = 0; i < std::size(firstStarts); ++i) EXPECT_EQ(starts[i], firstStarts[i]);
    EXPECT_EQ(starts.back(), 683548u); // 31 * 22050, two bytes cleared
}

TEST_F(Loops, AnOddLengthFromASongFileRendersAsItIs) {
    auto sample = rampBytes(400000);
    putInSlot(0, sample);
    song.tracks[0].length = 3;
    incLength(0);
    EXPECT_EQ(song.tracks[0].length, 3);
    decLength(0);
    EXPECT_EQ(song.tracks[0].length, 3);
    // Three slices of 235200 bytes, back to back.
    for (uint32_t b = 0; b < loopLength; b += 2) ASSERT_EQ(sampleAt(loop[0], b), rendered((b % 235200) / 2));
}

TEST_F(Loops, LengthCyclesBothWays) {
    struct Row {
        int32_t length, up, down;
    };
    const Row rows[] = {{1, 2, 32}, {2, 4, 1}, {4, 8, 2}, {8, 16, 4}, {16, 32, 8}, {32, 1, 16}, {3, 3, 3}, {0, 0, 0}};
    for (const Row& r : rows) {
        song.tracks[5].length = r.length;
        incLength(5);
        EXPECT_EQ(song.tracks[5].length, r.up) << r.length;
        song.tracks[5].length = r.length;
        decLength(5);
        EXPECT_EQ(song.tracks[5].length, r.down) << r.length;
    }
}

TEST_F(Loops, NoUsableSliceGivesASilentLoopAndKeepsTheFields) {
    auto sample = rampBytes(1000000);
    putInSlot(0, sample);
    struct Row {
        const char* name;
        int32_t sample;
        int32_t length;
        bool emptySlot;
    };
    const Row rows[] = {
        {"empty slot", 1, 4, true}, {"slot above 3", 7, 4, false},     {"negative slot", -1, 4, false},
        {"length 0", 0, 0, false},  {"negative length", 0, -2, false}, {"slice under 4 bytes", 0, 200000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        song.tracks[2].sample = r.sample;
        song.tracks[2].length = r.length;
        song.tracks[2].offset = 1236;
        // Data is offered even where the slot gives none: the slot decides.
        SetLoop(r.emptySlot ? nullptr : mainSample[0], 2, 50000);
        ASSERT_NE(loop[2], nullptr);
        EXPECT_TRUE(silent(loop[2], loopLength));
        EXPECT_EQ(song.tracks[2].offset, 1236u);
        EXPECT_EQ(song.tracks[2].sample, r.sample);
        EXPECT_EQ(song.tracks[2].length, r.length);
    }
    song.tracks[2] = Track{};
    song.tracks[2].length = 4;
    song.tracks[2].sample = 1;
    song.tracks[2].offset = 1236;
    incLoop(2, 4); // through the slot: empty
    EXPECT_TRUE(silent(loop[2], loopLength));
    EXPECT_EQ(song.tracks[2].offset, 1236u);
}

TEST_F(Loops, ASampleNotLongerThanASliceIsCopiedFromItsStart) {
    // Exactly one slice (range 0) and shorter (the range wraps). Exact-size vectors, so a
    // sanitizer build sees any read past the sample.
    for (uint32_t bytes : {quarterSlice, 1000u, 998u, 0u}) {
        SCOPED_TRACE(bytes);
        auto sample = rampBytes(bytes);
        mainSample[0] = sample.empty() ? reinterpret_cast<uint8_t*>(&sample) : sample.data();
        mainSampleLen[0] = bytes;
        song.tracks[0].offset = 777;
        SetLoop(mainSample[0], 0, 5000);
        EXPECT_EQ(song.tracks[0].offset, 777u) << "no slice start was chosen: the offset stays";
        for (uint32_t b = 0; b < loopLength; b += 2) {
            const uint32_t inSlice = b % quarterSlice;
            ASSERT_EQ(sampleAt(loop[0], b), inSlice < bytes ? rendered(inSlice / 2) : 0) << "byte " << b;
        }
    }
}

TEST_F(Loops, TheDrumChannelAndTrack41AreNeverBuiltHere) {
    auto drum = rampBytes(50000);
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());
    auto sample = rampBytes(1000000);
    putInSlot(0, sample);
    buildKick(drumTrack);
    song.tracks[drumTrack].offset = 8000;
    std::vector<uint8_t> kick(loop[drumTrack], loop[drumTrack] + loopLength);
    const uint8_t* before = loop[drumTrack];

    SetLoop(mainSample[0], drumTrack, 0);
    incLoop(drumTrack, 20);
    decLoop(drumTrack, 1);
    incLength(drumTrack); // the length cycles, unheard
    EXPECT_EQ(song.tracks[drumTrack].length, 8);
    decLength(drumTrack);
    EXPECT_EQ(loop[drumTrack], before);
    EXPECT_TRUE(std::equal(kick.begin(), kick.end(), loop[drumTrack]));
    EXPECT_EQ(song.tracks[drumTrack].offset, 8000u);

    SetLoop(mainSample[0], 41, 0);
    EXPECT_EQ(loop[41], nullptr);
}

TEST_F(Loops, MuteToggleFlipsOnAndRendersNothing) {
    SetLoop(nullptr, 9, 0);
    const uint8_t* before = loop[9];
    muteToggle(9);
    EXPECT_TRUE(trackOn(9));
    muteToggle(9);
    EXPECT_FALSE(trackOn(9));
    EXPECT_EQ(loop[9], before);
}

// A render writes every byte of a buffer that holds an older loop: the result is what mixing
// the copies one by one into silence gives, for slices that overlap by rounding, leave gaps,
// have an odd length, outnumber what 32 bits can place, or come from a sample shorter than one.
TEST_F(Loops, ARenderOverAnOldLoopEqualsCopiesMixedIntoSilence) {
    std::mt19937 rng(3);
    std::vector<uint8_t> sample(300000);
    for (auto& b : sample) b = static_cast<uint8_t>(rng());
    putInSlot(0, sample);
    struct Case {
        uint32_t bufferLen;
        int32_t length;
        uint32_t sampleLen;
        uint32_t offset;
    };
    const Case cases[] = {
        {705600, 32, 300000, 1376},    // slices of 22050 bytes at starts rounded down: overlaps
        {705600, 7, 300000, 999},      // 100800-byte slices, starts rounded down
        {705604, 3, 300000, 4},        // an odd slice length, 235201 bytes
        {4031996, 1000, 300000, 8},    // tempo 21's loop in 1000 slices
        {5644800, 1411200, 300000, 0}, // 4-byte slices: i * length wraps in 32 bits
        {705600, 4, 1001, 0},          // a sample shorter than a slice, odd
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferLen << " bytes in " << c.length << " slices");
        mainSampleLen[0] = c.sampleLen;
        song.tracks[0].length = c.length;
        std::vector<uint8_t> old(c.bufferLen);
        for (auto& b : old) b = static_cast<uint8_t>(rng());
        uint32_t offset = c.offset;
        ASSERT_TRUE(renderLoop(old.data(), c.bufferLen, sample.data(), 0, offset));

        std::vector<uint8_t> expected(c.bufferLen, 0);
        const uint32_t copies = static_cast<uint32_t>(c.length);
        const uint32_t slice = c.bufferLen / copies;
        const uint32_t start = c.sampleLen > slice ? (c.offset % (c.sampleLen - slice)) & ~3u : 0;
        const uint32_t copyLen = c.sampleLen > slice ? slice : c.sampleLen;
        for (uint32_t i = 0; i < copies; ++i)
            mixAudio(expected.data() + ((i * c.bufferLen / copies) & ~3u), sample.data() + start, copyLen, 80);
        EXPECT_EQ(offset, start);
        EXPECT_TRUE(old == expected);
    }
    // Nothing to render from: the old loop is silenced.
    std::vector<uint8_t> old(705600, 0x5A);
    uint32_t offset = 0;
    EXPECT_FALSE(renderLoop(old.data(), 705600, nullptr, 0, offset));
    EXPECT_TRUE(silent(old.data(), 705600));
}

// Only the offset commands set an offset. A render for another length, slot or tempo reduces
// the stored offset into that render's range and keeps it, so that going there and back plays
// the loop from before, whether the sample was longer than the slice there or not.
TEST_F(Loops, RendersForOtherLengthsSlotsAndTemposKeepTheOffset) {
    auto sample = rampBytes(705600); // eight beats at 120, as the demo's loops
    auto other = rampBytes(200000, 7);
    putInSlot(0, sample);
    putInSlot(1, other);
    song.tracks[5].offset = 352800;
    rebuildLoop(5);
    const std::vector<uint8_t> before(loop[5], loop[5] + loopLength);
    ASSERT_EQ(sampleAt(loop[5], 0), rendered(352800 / 2));

    struct Row {
        const char* name;
        void (*there)();
        uint32_t firstFrame; // where the loop starts there
        void (*back)();
    };
    const Row rows[] = {
        {"tempo 60: range 352800, the slice from 0", [] { changeTempo(60); }, 0, [] { changeTempo(120); }},
        {"tempo 15: the sample whole", [] { changeTempo(15); }, 0, [] { changeTempo(120); }},
        {"tempo 45: range 235200", [] { changeTempo(45); }, (352800 % 235200) / 2, [] { changeTempo(120); }},
        {"one slice: the sample whole",
         [] {
             for (int i = 0; i < 2; ++i) decLength(5);
         },
         0,
         [] {
             for (int i = 0; i < 2; ++i) incLength(5);
         }},
        {"two slices: range 352800", [] { decLength(5); }, 0, [] { incLength(5); }},
        {"another slot",
         [] {
             song.tracks[5].sample = 1;
             rebuildLoop(5);
         },
         7 + (352800 % 23600) / 2,
         [] {
             song.tracks[5].sample = 0;
             rebuildLoop(5);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.there();
        EXPECT_EQ(song.tracks[5].offset, 352800u);
        EXPECT_EQ(sampleAt(loop[5], 0), rendered(r.firstFrame));
        r.back();
        EXPECT_EQ(song.tracks[5].offset, 352800u);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), loop[5]));
    }

    // An offset key moves from where the loop plays: one step from the slice at 0 at tempo 60.
    changeTempo(60);
    incLoop(5, 1);
    EXPECT_EQ(song.tracks[5].offset, 1376u);
    EXPECT_EQ(sampleAt(loop[5], 0), rendered(1376 / 2));
    // Where the sample plays whole, the offset keys have no slice to move.
    changeTempo(15);
    incLoop(5, 4);
    SetLoop(mainSample[0], 5, 99996);
    EXPECT_EQ(song.tracks[5].offset, 1376u);
}
