// The timeline's arithmetic: measures on even beats and loops on bars, measure starts that never
// add up their rounding at any tempo, whole tempos that keep today's loops, and the audio clock
// followed against a host clock 200 ppm away over an hour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio/timeline.h"
#include "song/song.h"

namespace {

constexpr double framesPerMinute = 60.0 * 44100;

// Two beats at `bpm` in frames, exactly.
double exactMeasure(double bpm) { return 2 * framesPerMinute / bpm; }

} // namespace

TEST(Timeline, MeasuresStartOnEvenBeatsAndLoopsOnBars) {
    // An origin off the grid: beat 5.5 falls at frame 1000.
    const Timeline t{120, 5.5, 1000, 44100};
    EXPECT_EQ(measureStartFrame(t, 3), 1000 + 22050 / 2); // beat 6: half a beat after 5.5
    EXPECT_EQ(measureStartFrame(t, 2), 1000 - 3 * 22050 / 2);
    for (int64_t k = -9; k < 9; ++k) {
        const double beat = beatAtFrame(t, static_cast<double>(measureStartFrame(t, k)));
        EXPECT_NEAR(beat, 2.0 * k, 1e-9) << k;
        if (measureQuarter(k) == 0) {
            EXPECT_NEAR(std::fmod(beat + 800, 4), 0, 1e-9) << "a loop starts on a bar: " << k;
        }
    }
    EXPECT_EQ(measureQuarter(-1), 3);
    EXPECT_EQ(measureQuarter(-4), 0);
    EXPECT_EQ(measureQuarter(6), 2);
}

TEST(Timeline, MeasureAtFrameIsTheOneUnderWay) {
    const Timeline t{123.45, -3, 777, 44100};
    for (int64_t k = -5; k < 40; ++k) {
        const auto start = static_cast<double>(measureStartFrame(t, k));
        EXPECT_EQ(measureAtFrame(t, start), k);
        EXPECT_EQ(measureAtFrame(t, start - 1), k - 1);
        EXPECT_EQ(measureAtFrame(t, start - 0.25), k - 1);
    }
}

// Over ten hours of measures, every start is the nearest frame to where the beat falls, and every
// measure is two beats rounded down or up and fits the quarter its loop length gives.
TEST(Timeline, RoundingNeverAddsUp) {
    const double tempos[] = {123.45, 20.0001, 998.7, 15.3, 60 / 0.451128, 99.999, 137.5};
    for (double bpm : tempos) {
        const Timeline t{bpm, 0, 0, 44100};
        const double exact = exactMeasure(bpm);
        const uint32_t quarter = loopLengthForBpm(bpm) / 16; // frames of a quarter
        const auto measures = static_cast<int64_t>(10 * 3600 * 44100 / exact);
        double worst = 0;
        int64_t shortOnes = 0;
        for (int64_t k = 0; k < measures; ++k) {
            worst = std::max(worst, std::fabs(static_cast<double>(measureStartFrame(t, k)) - k * exact));
            const uint32_t length = measureFrames(t, k);
            ASSERT_TRUE(length == std::floor(exact) || length == std::ceil(exact)) << bpm << " measure " << k;
            if (wholeTempo(bpm) == 0) {
                ASSERT_LE(length, quarter) << bpm;
            }
            shortOnes += length < exact;
        }
        EXPECT_LE(worst, 0.5 + 1e-6) << bpm;
        std::printf("tempo %.6f: %lld measures over ten hours, worst start %.3f frames from the beat, %lld short\n",
                    bpm, static_cast<long long>(measures), worst, static_cast<long long>(shortOnes));
    }
}

TEST(Timeline, RetimingKeepsThePhase) {
    const Timeline t{120, 0, 0, 44100};
    const Timeline faster = retimed(t, 133.5, 30000);
    EXPECT_NEAR(beatAtFrame(faster, 30000), beatAtFrame(t, 30000), 1e-12);
    EXPECT_NEAR(beatAtFrame(faster, 30000 + framesPerMinute / 133.5), beatAtFrame(t, 30000) + 1, 1e-9);
}

// A whole tempo, as Link carries it (whole microseconds a beat), keeps the loop length of the
// tempo keys; where two beats are whole frames, every measure is exactly today's measure.
TEST(Timeline, WholeTemposKeepTodaysLoops) {
    for (int tempo = minTempo; tempo <= maxTempo; ++tempo) {
        const double carried = 60e6 / static_cast<double>(microsecondsPerBeat(tempo));
        ASSERT_EQ(wholeTempo(carried), tempo);
        ASSERT_EQ(loopLengthForBpm(carried), loopLengthForTempo(tempo)) << tempo;
    }
    EXPECT_EQ(wholeTempo(123.45), 0);
    EXPECT_EQ(wholeTempo(132.99), 0);
    EXPECT_EQ(wholeTempo(NAN), 0);
    EXPECT_EQ(loopLengthForBpm(NAN), loopLengthForTempo(minTempo));
    EXPECT_EQ(loopLengthForBpm(1e9), loopLengthForTempo(maxTempo));
    for (int tempo : {15, 60, 90, 100, 120, 140, 150, 240, 300}) {
        const Timeline t{static_cast<double>(tempo), 0, 0, 44100};
        const uint32_t today = measureBytesOf(loopLengthForTempo(tempo)) / 4;
        for (int64_t k = 0; k < 1000; ++k) ASSERT_EQ(measureFrames(t, k), today) << tempo;
    }
}

namespace {

// A sound card whose frames come `ppm` parts per million faster than the host clock says 44100
// Hz, in cycles of 256 frames whose time stamps jitter by up to 100 us. The engine starts every
// measure where the host timeline, mapped through the AudioClock, puts its beat; the error is
// the host time at which that frame is heard minus the beat's host time.
struct DriftRun {
    double worstMs = 0;        // over the whole hour
    double worstSettledMs = 0; // after the first minute
    double rate = 0;           // measured at the end
};

DriftRun runDrift(double ppm, bool corrected, double bpm) {
    constexpr uint32_t period = 256;
    constexpr double latency = 0.004;
    constexpr double startSeconds = 12.5;
    const double trueRate = 44100 * (1 + ppm * 1e-6);
    const HostTimeline host{bpm, 0, startSeconds + 0.3};
    AudioClock clock;
    if (!corrected) {
        clock.bandwidth = 0;
        clock.lostSeconds = INFINITY;
        clock.stepSeconds = INFINITY;
    }
    uint64_t seed = 1;
    auto jitter = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5) * 2e-4;
    };
    auto heardAt = [&](int64_t frame) { return startSeconds + static_cast<double>(frame) / trueRate + latency; };
    DriftRun run;
    int64_t next = 0; // the next measure to start
    bool first = true;
    for (int64_t frame = 0; heardAt(frame) < startSeconds + 3600; frame += period) {
        clockCycle(clock, frame, period, heardAt(frame) - latency + jitter());
        const Timeline t = framesTimeline(host, clock, latency);
        if (first) next = measureAtFrame(t, static_cast<double>(frame)) + 1, first = false;
        for (;;) {
            const int64_t start = std::max(measureStartFrame(t, next), frame);
            if (start >= frame + period) break;
            const double error = std::fabs(heardAt(start) - (host.hostSeconds + 2.0 * next * 60 / bpm)) * 1e3;
            run.worstMs = std::max(run.worstMs, error);
            if (heardAt(start) > startSeconds + 60) run.worstSettledMs = std::max(run.worstSettledMs, error);
            ++next;
        }
    }
    run.rate = measuredRate(clock);
    return run;
}

} // namespace

// Uncorrected: a loop of bandwidth 0 that never restarts, which counts frames at the nominal rate
// from the first stamp.
TEST(Timeline, DriftIsCorrectedOverAnHour) {
    for (double ppm : {200.0, -200.0}) {
        for (double bpm : {120.0, 123.45}) {
            const DriftRun plain = runDrift(ppm, false, bpm);
            const DriftRun followed = runDrift(ppm, true, bpm);
            std::printf("audio clock %+.0f ppm, tempo %.2f, one hour: uncorrected worst %.3f ms; corrected worst "
                        "%.3f ms (%.3f ms after the first minute), measured rate %.3f Hz\n",
                        ppm, bpm, plain.worstMs, followed.worstMs, followed.worstSettledMs, followed.rate);
            EXPECT_GT(plain.worstMs, 600) << "the simulated clock drifts 720 ms an hour";
            EXPECT_LT(followed.worstMs, 1.0);
            EXPECT_LT(followed.worstSettledMs, 0.1);
            EXPECT_NEAR(followed.rate, 44100 * (1 + ppm * 1e-6), 0.05);
        }
    }
}

// A stall (a stamp far from the prediction) or a jump in the frames starts the loop afresh at the
// stamp, rather than dragging the mapping through seconds of error.
TEST(Timeline, ClockRestartsAfterAStall) {
    AudioClock clock;
    for (int i = 0; i < 100; ++i) clockCycle(clock, i * 256, 256, i * 256 / 44100.0);
    clockCycle(clock, 100 * 256, 256, 100 * 256 / 44100.0 + 1.5);
    EXPECT_NEAR(hostTimeOfFrame(clock, 100 * 256), 100 * 256 / 44100.0 + 1.5, 1e-9);
    clockCycle(clock, 500000, 512, 20.0);
    EXPECT_NEAR(hostTimeOfFrame(clock, 500000), 20.0, 1e-9);
    EXPECT_NEAR(frameAtHostTime(clock, 20.0 + 1 / 44100.0), 500001, 1e-6);
}

// Stamps that move at once by a few milliseconds (a server that ran late and took its time up
// again) move the mapping with them from that cycle on, where the loop alone would take seconds
// to follow; the rate measured so far is kept.
TEST(Timeline, AStepInTheStampsIsFollowedAtOnce) {
    constexpr double trueRate = 44100 * 0.9998;
    for (double step : {0.003, -0.003, 0.0008}) {
        SCOPED_TRACE(step);
        AudioClock clock;
        for (int64_t i = 0; i < 44100 * 60 / 256; ++i) clockCycle(clock, i * 256, 256, i * 256 / trueRate);
        const int64_t at = 44100 * 60 / 256 * 256;
        for (int64_t frame = at; frame < at + 256 * 50; frame += 256) {
            clockCycle(clock, frame, 256, frame / trueRate + step);
            ASSERT_NEAR(hostTimeOfFrame(clock, frame + 100), (frame + 100) / trueRate + step, 2e-6) << frame;
        }
        EXPECT_NEAR(measuredRate(clock), trueRate, 0.05);
    }
}

// Cycles the clock never sees (a process thread that ran late, a cycle the engine sat out) are
// stepped over: on a card 200 ppm fast, with one cycle in 37 missing and a run of 20 missing
// now and then, the loop keeps the rate it measured and the mapping stays within a few
// microseconds, where starting afresh at each gap would forget the rate.
TEST(Timeline, SkippedCyclesAreSteppedOver) {
    constexpr double trueRate = 44100 * 1.0002;
    AudioClock clock;
    double worst = 0;
    for (int64_t i = 0; i < 44100 * 120 / 256; ++i) {
        if (i % 37 == 36 || i % 1000 < 20) continue;
        const int64_t frame = i * 256;
        clockCycle(clock, frame, 256, frame / trueRate);
        if (i > 44100 * 20 / 256)
            worst = std::max(worst, std::fabs(hostTimeOfFrame(clock, frame + 128) - (frame + 128) / trueRate));
    }
    EXPECT_NEAR(measuredRate(clock), trueRate, 0.05);
    EXPECT_LT(worst, 5e-6);
}

// Bars of four beats, 1920 ticks a beat: the first beat is 1|1|0, the bar and beat roll over
// together, a beat a hair short of a whole one stays in the tick before it, and a count-in
// before beat 0 runs down through bar 0.
TEST(Timeline, BarBeatTickOfABeat) {
    const struct {
        double beat;
        int32_t bar, inBar, tick;
    } rows[] = {
        {0, 1, 1, 0},  {0.5, 1, 1, 960},   {3.999999999, 1, 4, 1919},
        {4, 2, 1, 0},  {13.25, 4, 2, 480}, {-0.25, 0, 4, 1440},
        {-4, 0, 1, 0}, {-4.5, -1, 4, 960}, {1e6 + 1, 250001, 2, 0},
    };
    for (const auto& row : rows) {
        const BarBeatTick at = barBeatTick(row.beat, 4, 1920);
        EXPECT_EQ(at.bar, row.bar) << row.beat;
        EXPECT_EQ(at.beat, row.inBar) << row.beat;
        EXPECT_EQ(at.tick, row.tick) << row.beat;
    }
}
