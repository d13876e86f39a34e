// MIDI clock out's arithmetic: over a simulated hour of periods of changing sizes every clock
// falls on the frame its measure gives it, none is lost or doubled, and the error against the
// engine's own timeline stays below a frame, at several tempos and across a tempo change.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "audio/midiClock.h"
#include "song/song.h"

namespace {

uint32_t measureFramesAt(int tempo) { return measureBytesOf(loopLengthForTempo(tempo)) / 4; }

} // namespace

TEST(MidiClock, ClockFramesOfOneMeasure) {
    // At 120 a measure is 44100 frames: a clock every 918.75 frames, rounded down.
    EXPECT_EQ(clockFrame(0, 44100), 0u);
    EXPECT_EQ(clockFrame(1, 44100), 918u);
    EXPECT_EQ(clockFrame(4, 44100), 3675u);
    EXPECT_EQ(clockFrame(24, 44100), 22050u); // the second beat
    EXPECT_EQ(clockFrame(47, 44100), 43181u);
    uint32_t offsets[8];
    // A span over the measure's end: clock 47, then clock 0 of the next measure at its start.
    ASSERT_EQ(clocksInSpan(43000, 44100, 44100, 1200, offsets, 8), 2u);
    EXPECT_EQ(offsets[0], 181u);
    EXPECT_EQ(offsets[1], 1100u);
    // A clock on the span's first frame counts; one on the frame after the span does not.
    EXPECT_EQ(clocksInSpan(918, 44100, 44100, 1, offsets, 8), 1u);
    EXPECT_EQ(clocksInSpan(919, 44100, 44100, 918, offsets, 8), 0u);
    // A measure cut short by a tempo change ends at once.
    ASSERT_EQ(clocksInSpan(50000, 44100, 30000, 10, offsets, 8), 1u);
    EXPECT_EQ(offsets[0], 0u);
}

// Two hours of play in periods of 16 to 8192 frames, the engine's position carried from period
// to period as the callback carries it, the tempo changed after the first: every clock, in
// order, on its frame, 48 to each measure.
TEST(MidiClock, HoursOfPeriodsLoseNoClockAndDriftNot) {
    struct Row {
        int tempo, nextTempo;
    };
    for (const Row row : {Row{120, 120}, Row{133, 133}, Row{21, 21}, Row{120, 97}, Row{999, 15}}) {
        std::mt19937 random(static_cast<uint32_t>(row.tempo));
        const uint64_t hour = 3600ull * 44100;
        // The engine: its position in the measure that plays, and every measure's start and length.
        uint32_t measureFrames = measureFramesAt(row.tempo), pos = 0;
        std::vector<std::pair<uint64_t, uint32_t>> measures = {{0, measureFrames}};
        std::vector<uint64_t> clocks;
        std::vector<uint32_t> offsets(1024);
        uint64_t played = 0;
        while (played < 2 * hour) {
            const uint32_t next = played >= hour ? measureFramesAt(row.nextTempo) : measureFrames;
            const uint32_t frames = 16u << (random() % 10);
            const uint32_t n = clocksInSpan(pos, measureFrames, next, frames, offsets.data(), 1024);
            for (uint32_t i = 0; i < n; ++i) clocks.push_back(played + offsets[i]);
            for (uint32_t left = frames; left > 0;) {
                const uint32_t room = measureFrames - pos;
                if (left < room) {
                    pos += left;
                    break;
                }
                left -= room;
                pos = 0;
                measureFrames = next;
                measures.push_back({measures.back().first + measures.back().second, measureFrames});
            }
            played += frames;
        }
        // Against the measures: clock k of measure m on its frame, none missing, none extra.
        double worst = 0; // the most a clock falls before its exact time, in frames
        std::size_t c = 0;
        for (const auto& [start, length] : measures) {
            if (start + length > played) break;
            for (uint32_t k = 0; k < clocksPerMeasure; ++k, ++c) {
                ASSERT_LT(c, clocks.size()) << row.tempo;
                ASSERT_EQ(clocks[c], start + clockFrame(k, length)) << row.tempo << " clock " << c;
                worst = std::max(worst, (start + k * (length / 48.0)) - static_cast<double>(clocks[c]));
            }
        }
        EXPECT_GT(c, 2 * 3600u * 24 * 15 / 60) << row.tempo; // at least the clocks of two hours at 15
        EXPECT_LT(worst, 1.0) << row.tempo;
        std::printf("clock out over two simulated hours at %d then %d bpm: %zu clocks, each on its frame, at "
                    "most %.3f frames before the exact time in the engine's measure\n",
                    row.tempo, row.nextTempo, c, worst);
    }
}

// The clocks of a span cut in two, the first part moved over with advanceInMeasures, are the
// second part's clocks of the whole span: a missed cycle's clocks are those the engine plays
// once it has caught up. Across measure ends, a measure cut short and a change of length.
TEST(MidiClock, AMissedStretchKeepsTheClocksOfTheWholeSpan) {
    std::mt19937 rng(29);
    for (int round = 0; round < 20000; ++round) {
        // Measures of tempo 999 (2648 frames) to 15.
        const uint32_t measureFrames = 2648 + rng() % 350000;
        const uint32_t next = rng() % 4 == 0 ? 2648 + rng() % 350000 : measureFrames;
        const uint32_t pos = rng() % 8 == 0 ? measureFrames + rng() % 100 : rng() % measureFrames;
        const uint32_t behind = rng() % 3 == 0 ? rng() % 400000 : rng() % 9000;
        const uint32_t frames = 16 + rng() % 8192;
        std::vector<uint32_t> whole(20000), part(clocksPerMeasure * 4); // part: as the process callback has it
        const uint32_t all = clocksInSpan(pos, measureFrames, next, behind + frames, whole.data(), 20000);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < all; ++i)
            if (whole[i] >= behind) expected.push_back(whole[i] - behind);
        uint32_t at = pos, length = measureFrames;
        advanceInMeasures(at, length, next, behind);
        const uint32_t count = clocksInSpan(at, length, next, frames, part.data(), clocksPerMeasure * 4);
        ASSERT_EQ(std::vector<uint32_t>(part.begin(), part.begin() + count), expected)
            << "pos " << pos << " of " << measureFrames << " then " << next << ", " << behind << " behind, " << frames
            << " frames";
    }
}
