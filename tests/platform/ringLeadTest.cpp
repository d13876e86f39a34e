// The isolated page's ring lead (platform/web/ringLead.cpp), off the browser: audio threads that
// take one quantum at a time or several back to back, a filling thread that comes late, and
// underruns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/web/ringLead.h"

namespace {

// An audio thread that takes `burst` frames at once, as often as the real-time rate allows,
// and the filling thread's rounds every millisecond, for `ms`.
void playFor(RingLead& lead, double& now, int32_t burst, double ms) {
    const double every = burst / ringFramesPerMs;
    for (const double until = now + ms; now < until; now += 1) {
        const auto taken = static_cast<int32_t>(std::floor(now / every) - std::floor((now - 1) / every)) * burst;
        followAudioThread(lead, taken, lead.underrunsSeen, now);
    }
}

TEST(RingLeadTest, AQuantumAtATimeBringsTheLeadDownABlockPerCalmSpellToTheBase) {
    RingLead lead;
    double now = 1;
    EXPECT_EQ(lead.target, ringStartTarget);
    playFor(lead, now, 128, ringCalmMs - 10);
    EXPECT_EQ(lead.target, ringStartTarget) << "no step back before a calm spell";
    playFor(lead, now, 128, 20);
    EXPECT_EQ(lead.target, ringStartTarget - ringBlockFrames);
    playFor(lead, now, 128, 60000);
    EXPECT_EQ(lead.target, ringBaseTarget);
    EXPECT_EQ(lead.floor, ringBaseTarget);
}

TEST(RingLeadTest, BurstsOfQuantaKeepTheLeadABlockOverTheLargest) {
    struct Row {
        int32_t burst;
        uint32_t expectedFloor;
    };
    // Three and four quanta at a time as Chromium runs them, seven as Firefox does, a burst of
    // no whole blocks, and one beyond where the lead starts.
    for (Row row : std::vector<Row>{{384, 512}, {512, 640}, {896, 1024}, {1000, 1152}, {1536, 1664}}) {
        RingLead lead;
        double now = 1;
        playFor(lead, now, row.burst, 60000);
        EXPECT_EQ(lead.floor, row.expectedFloor) << row.burst;
        EXPECT_EQ(lead.target, row.expectedFloor) << row.burst << ": after a calm minute the lead is at its floor";
    }
}

TEST(RingLeadTest, ARoundThatComesLateIsNoBurst) {
    // The filling thread away for 30 ms while the audio thread takes a quantum at a time: the
    // frames it then finds taken were due, and the floor stays.
    RingLead lead;
    double now = 1;
    playFor(lead, now, 128, 100);
    now += 30;
    followAudioThread(lead, static_cast<int32_t>(31 * ringFramesPerMs), lead.underrunsSeen, now);
    playFor(lead, now, 128, 100);
    EXPECT_EQ(lead.floor, ringBaseTarget);
}

TEST(RingLeadTest, OneRoundFromAKnownState) {
    struct Row {
        const char* what;
        uint32_t target, floor;
        int32_t taken, newUnderruns;
        double sinceLastRound, sinceCalm;
        uint32_t expectedTarget, expectedFloor;
    };
    for (const Row& row : std::vector<Row>{
             {"an underrun adds a step", 512, 512, 88, 1, 2, 10, 768, 512},
             {"an underrun at the most stays there", ringMaxTarget, 512, 88, 1, 2, 10, ringMaxTarget, 512},
             {"a burst beyond the most is held to it", 1024, 512, 9000, 0, 2, 10, ringMaxTarget, ringMaxTarget},
             {"a calm spell steps back a block", 1024, 512, 88, 0, 2, ringCalmMs + 1, 896, 512},
             {"never below the floor", 1024, 1024, 88, 0, 2, ringCalmMs + 1, 1024, 1024},
             {"nothing taken (a context not running) changes nothing", 768, 512, 0, 0, 2, 10, 768, 512},
         }) {
        RingLead lead;
        lead.target = row.target;
        lead.floor = row.floor;
        lead.underrunsSeen = 5;
        const double now = 100000;
        lead.lastRound = now - row.sinceLastRound;
        lead.calmSince = now - row.sinceCalm;
        followAudioThread(lead, row.taken, 5 + row.newUnderruns, now);
        EXPECT_EQ(lead.target, row.expectedTarget) << row.what;
        EXPECT_EQ(lead.floor, row.expectedFloor) << row.what;
        EXPECT_EQ(lead.underrunsSeen, 5 + row.newUnderruns) << row.what;
    }
}

} // namespace
