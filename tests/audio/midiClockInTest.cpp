// MIDI clock in's tempo over simulated clocks: steady, with a millisecond of jitter, changing
// tempo and stopping; and the whole tempo the record takes from it. The figures are printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "audio/midiClockIn.h"

namespace {

constexpr double rate = 44100;

// The frame of tick k of a clock at `bpm` starting at `start`, with up to `jitterMs` either way.
uint32_t tickFrame(double start, double bpm, uint64_t k, double jitterMs, std::mt19937& rng) {
    std::uniform_real_distribution<double> jitter(-jitterMs, jitterMs);
    const double at = start + static_cast<double>(k) * 60.0 * rate / (bpm * 24) + jitter(rng) * rate / 1000;
    return static_cast<uint32_t>(std::llround(at));
}

} // namespace

// Steady and jittered clocks at the tempos a drum machine runs at, some starting just below the
// frame clock's wrap: the error two beats (48 ticks) in, and the widest wander from then on over
// two minutes; a steady clock within 0.1 bpm, a clock with 1 ms of jitter either way within 0.2.
TEST(MidiClockIn, SteadyAndJitteredClocksGiveTheirTempo) {
    struct Case {
        double bpm, jitterMs, start;
    };
    const Case cases[] = {{90, 0, 1000},  {120, 0, 1000}, {174, 0, 4294967295.0 - 30000},
                          {133.7, 0, 5},  {90, 1, 1000},  {120, 1, 1000},
                          {174, 1, 1000}, {60, 1, 1000},  {240, 1, 4294967295.0 - 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, " << c.jitterMs << " ms jitter");
        std::mt19937 rng(static_cast<uint32_t>(c.bpm * 10));
        ClockFollower follower;
        double afterTwoBeats = -1, wander = 0;
        const uint64_t ticks = static_cast<uint64_t>(c.bpm * 2 * 24); // two minutes
        for (uint64_t k = 0; k < ticks; ++k) {
            clockTick(follower, tickFrame(c.start, c.bpm, k, c.jitterMs, rng));
            if (k + 1 < 48) continue;
            const double error = clockTempo(follower) - c.bpm;
            if (k + 1 == 48) afterTwoBeats = error;
            wander = std::max(wander, std::fabs(error));
        }
        std::printf("clock in at %.1f bpm, %.0f ms jitter: tempo error after two beats %+.4f bpm, widest wander "
                    "%.4f bpm\n",
                    c.bpm, c.jitterMs, afterTwoBeats, wander);
        if (c.jitterMs == 0) {
            EXPECT_LT(std::fabs(afterTwoBeats), 0.1);
            EXPECT_LT(wander, 0.1);
        } else {
            EXPECT_LT(wander, 0.2);
        }
    }
}

// A clock that changes tempo is followed within the window's four beats; one that stops no
// longer runs two beats after its last tick, and when it starts again, at another tempo, its
// old ticks play no part.
TEST(MidiClockIn, ATempoChangeIsFollowedAndAStoppedClockForgotten) {
    std::mt19937 rng(1);
    ClockFollower follower;
    uint64_t k = 0;
    for (; k < 24 * 8; ++k) clockTick(follower, tickFrame(0, 100, k, 0, rng));
    EXPECT_NEAR(clockTempo(follower), 100, 0.01);
    const double changeAt = static_cast<double>(k) * 60.0 * rate / (100 * 24);
    for (uint64_t j = 0; j < 24 * 4; ++j) clockTick(follower, tickFrame(changeAt, 150, j, 0, rng));
    EXPECT_NEAR(clockTempo(follower), 150, 0.01) << "four beats after the change";

    const uint32_t last = follower.frames[(follower.next + clockInWindow - 1) % clockInWindow];
    const uint32_t beat = static_cast<uint32_t>(60 * rate / 150);
    EXPECT_TRUE(clockRuns(follower, last + 2 * beat - 10));
    EXPECT_FALSE(clockRuns(follower, last + 2 * beat + 10));
    // Again after three beats' silence, at 90: the first ticks give 90, not a blend.
    const double restart = last + 3.0 * beat;
    for (uint64_t j = 0; j < 12; ++j) clockTick(follower, tickFrame(restart, 90, j, 0, rng));
    EXPECT_NEAR(clockTempo(follower), 90, 0.05);
    EXPECT_EQ(follower.ticks, 12u);
    // Too few ticks for a tempo.
    clockStopped(follower);
    EXPECT_FALSE(clockRuns(follower, 0));
    for (uint64_t j = 0; j + 1 < clockInFirstTicks; ++j) clockTick(follower, tickFrame(0, 120, j, 0, rng));
    EXPECT_EQ(clockTempo(follower), 0);
}

TEST(MidiClockIn, TheRecordTakesAWholeTempoAndHoldsIt) {
    struct Case {
        double bpm;
        int current, expected;
    };
    const Case cases[] = {
        {120.0, 120, 120}, {120.7, 120, 120}, {120.8, 120, 121}, {119.3, 120, 120},
        {119.2, 120, 119}, {133.7, 120, 134}, {133.3, 134, 134}, {90.02, 120, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeClockTempo(c.bpm, c.current), c.expected) << c.bpm << " while at " << c.current;
}
