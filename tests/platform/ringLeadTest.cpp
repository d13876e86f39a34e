// The isolated page's ring lead (platform/web/ringLead.cpp), off the browser: audio threads that
// take one quantum at a time, that run several back to back, and underruns.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/ringLead.h"

namespace {

constexpr double roundMs = 2.9; // one quantum at 44100 Hz: a round each time the worklet wakes

// Rounds of an audio thread that takes `burst` frames every burst / 128 quanta, for `ms`.
void playFor(RingLead& lead, double& now, int32_t burst, double ms) {
    const double every = roundMs * burst / 128;
    for (const double until = now + ms; now < until; now += every)
        followAudioThread(lead, burst, static_cast<int32_t>(lead.target) - burst, lead.underrunsSeen, now);
}

TEST(RingLeadTest, AQuantumAtATimeBringsTheLeadDownABlockPerCalmSpellToTheBase) {
    RingLead lead;
    double now = 0;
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
    // Seven quanta at a time, as Firefox runs them: a lead of 896 would run dry at each burst.
    RingLead lead;
    double now = 0;
    playFor(lead, now, 896, 60000);
    EXPECT_EQ(lead.floor, 1024u);
    EXPECT_EQ(lead.target, 1024u);
    // A burst larger than the lead so far raises it at once, without waiting for an underrun.
    playFor(lead, now, 1000, 100);
    EXPECT_EQ(lead.floor, 1152u);
    EXPECT_EQ(lead.target, 1152u);
}

TEST(RingLeadTest, OneRoundFromAKnownState) {
    struct Row {
        const char* what;
        uint32_t target, floor;
        int32_t taken, left, newUnderruns;
        double sinceCalm;
        uint32_t expectedTarget, expectedFloor;
    };
    for (const Row& row : std::vector<Row>{
             {"an underrun adds a step", 512, 512, 512, 0, 1, 10, 768, 512},
             {"an underrun at the most stays there", ringMaxTarget, 512, 128, 0, 1, 10, ringMaxTarget, 512},
             {"frames taken until the ring ran dry are no burst", 768, 512, 768, 0, 1, 10, 1024, 512},
             {"a burst beyond the most is held to it", 8064, 512, 8000, 64, 0, 10, ringMaxTarget, ringMaxTarget},
             {"a calm spell steps back a block", 1024, 512, 128, 896, 0, ringCalmMs + 1, 896, 512},
             {"never below the floor", 1024, 1024, 128, 896, 0, ringCalmMs + 1, 1024, 1024},
             {"nothing taken (a context not running) changes nothing", 768, 512, 0, 768, 0, 10, 768, 512},
         }) {
        RingLead lead;
        lead.target = row.target;
        lead.floor = row.floor;
        lead.underrunsSeen = 5;
        lead.calmSince = 1000;
        followAudioThread(lead, row.taken, row.left, 5 + row.newUnderruns, 1000 + row.sinceCalm);
        EXPECT_EQ(lead.target, row.expectedTarget) << row.what;
        EXPECT_EQ(lead.floor, row.expectedFloor) << row.what;
        EXPECT_EQ(lead.underrunsSeen, 5 + row.newUnderruns) << row.what;
    }
}

} // namespace
