// The transport commands: every mode and key from every state, the premix each one leaves, and
// the copies between the on flags and a pattern column.
#include <gtest/gtest.h>

#include "audio/loops.h"
#include "audio/mixer.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "audioFixture.h"

// Three tracks play the same length-1 ramp loop at different volumes, each patterned at one
// step, so the premix in mainLoop names the step that was premixed.
struct StepMark {
    uint32_t step;
    int track;
    int volume;
};
static constexpr StepMark marks[] = {{0, 0, 10}, {7, 1, 20}, {42, 2, 30}, {3, 3, 40}, {9, 4, 50}};

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        applyTrackDefaults();
        putInSlot(0, sample);
        for (const StepMark& m : marks) {
            song.tracks[m.track].length = 1;
            SetLoop(mainSample[0], m.track, 0);
            setTrackVolume(m.track, m.volume);
            setPatternStep(m.track, static_cast<int>(m.step), 1);
        }
    }
    static void expectPremixOf(uint32_t step) {
        int volume = 0;
        for (const StepMark& m : marks)
            if (m.step == step) volume = m.volume;
        const uint32_t from = (step & 3) * measureBytes();
        for (uint32_t b = 0; b < 4000; b += 2)
            ASSERT_EQ(sampleAt(mainLoop, b), mixSample(0, rendered((from + b) / 2), volume)) << "step " << step;
    }
    static void enter(int state) { // 0 performance, 1 sequencer stopped, 2 sequencer playing; at step 7
        seqMode.store(state != 0);
        playing.store(false);
        totalMeasure.store(7);
        if (state == 2) startAtStep(7);
        loopPos.store(5000);
    }
    std::vector<uint8_t> sample = rampBytes(705600 + 4);
};

enum Command { space, backquote, mKey, returnKey };
static void run(Command c, int cursorCol, uint32_t step) {
    switch (c) {
    case space: startStopSequencer(); break;
    case backquote: playFromCursorOrHalt(stepUnder(cursorCol, step)); break;
    case mKey: toggleMode(); break;
    case returnKey: loadPatternColumn(stepUnder(cursorCol, step)); break;
    }
}

TEST_F(Transport, StateTable) {
    enum { performance, stopped, runningSeq };
    struct Row {
        int state;
        Command command;
        bool seqMode, playing;
        uint32_t step;
    };
    // The cursor is on column 10, showing step 42.
    const Row rows[] = {
        {performance, space, true, false, 0}, {performance, backquote, true, true, 42},
        {performance, mKey, true, false, 0},  {performance, returnKey, false, false, 0},
        {stopped, space, true, true, 0},      {stopped, backquote, true, true, 42},
        {stopped, mKey, false, false, 0},     {stopped, returnKey, false, false, 0},
        {runningSeq, space, true, false, 0},  {runningSeq, backquote, true, false, 7},
        {runningSeq, mKey, false, false, 0},  {runningSeq, returnKey, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << ", command " << r.command);
        enter(r.state);
        run(r.command, 10, 42);
        EXPECT_EQ(seqMode.load(), r.seqMode);
        EXPECT_EQ(playing.load(), r.playing);
        EXPECT_EQ(totalMeasure.load(), r.step);
        EXPECT_EQ(loopPos.load(), 0u);
        expectPremixOf(r.step);
    }
}

TEST_F(Transport, BackquoteOnAFieldColumnStartsAtStepZero) {
    for (int state : {0, 1}) {
        enter(state);
        playFromCursorOrHalt(stepUnder(5, 42));
        EXPECT_TRUE(playing.load());
        EXPECT_EQ(totalMeasure.load(), 0u);
        expectPremixOf(0);
    }
}

TEST_F(Transport, AHaltKeepsItsStepAndTheNextStartComesFromElsewhere) {
    enter(1);
    startAtStep(9);
    playFromCursorOrHalt(stepUnder(10, 3)); // halt at 9
    EXPECT_FALSE(playing.load());
    EXPECT_EQ(totalMeasure.load(), 9u);
    expectPremixOf(9);
    playFromCursorOrHalt(stepUnder(10, 3)); // from the cursor, not from the halted step
    EXPECT_TRUE(playing.load());
    EXPECT_EQ(totalMeasure.load(), 3u);
    expectPremixOf(3);

    playFromCursorOrHalt(stepUnder(10, 3)); // halt at 3
    startStopSequencer();                   // space after a halt: step 0
    EXPECT_TRUE(playing.load());
    EXPECT_EQ(totalMeasure.load(), 0u);
    expectPremixOf(0);
}

TEST_F(Transport, TabAndReturnCopyBetweenOnFlagsAndAPatternColumn) {
    const uint32_t step = 100;
    for (int t = 0; t <= 41; ++t) setTrackOn(t, t % 3 == 0);
    setPatternStep(41, step, 7);
    enter(2);

    snapshotPatternColumn(stepUnder(5, step)); // a field column: nothing
    for (int t = 0; t <= 41; ++t) ASSERT_EQ(patternStep(t, step), t == 41 ? 7 : 0);
    snapshotPatternColumn(stepUnder(20, step));
    for (int t = 0; t <= drumTrack; ++t) ASSERT_EQ(patternStep(t, step), t % 3 == 0 ? 1 : 0) << t;
    EXPECT_EQ(patternStep(41, step), 7); // track 41 is never copied
    EXPECT_TRUE(playing.load());         // Tab changes no state
    EXPECT_EQ(totalMeasure.load(), 7u);

    for (int t = 0; t <= 41; ++t) setTrackOn(t, t % 3 != 0);
    loadPatternColumn(stepUnder(20, step));
    for (int t = 0; t <= drumTrack; ++t) ASSERT_EQ(trackOn(t), t % 3 == 0) << t;
    EXPECT_TRUE(trackOn(41)); // 41 % 3 != 0, left as it was
    EXPECT_FALSE(seqMode.load());
    EXPECT_FALSE(playing.load());
    EXPECT_EQ(totalMeasure.load(), 0u);

    // On a field column Return keeps the flags but still ends in performance mode at step 0.
    enter(2);
    loadPatternColumn(stepUnder(3, step));
    for (int t = 0; t <= drumTrack; ++t) ASSERT_EQ(trackOn(t), t % 3 == 0) << t;
    EXPECT_FALSE(seqMode.load());
    EXPECT_FALSE(playing.load());
    EXPECT_EQ(totalMeasure.load(), 0u);
}
