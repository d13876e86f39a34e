// Taking back the isolated page's ring (platform/web/ringTakeBack.cpp), off the browser: where a
// take-back starts and where the engine is put back, and the stop against an audio thread that
// plays the ring as the page's worklet does, on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/web/ringTakeBack.h"

namespace {

constexpr int32_t block = static_cast<int32_t>(ringBlockFrames);

// Eight blocks from frame 1024, 512 bytes each; a measure ends inside the block at `measureEnd`
// (none for -1).
RingHistory eightBlocks(int measureEnd) {
    RingHistory history;
    uint32_t pos = 40000;
    int32_t counter = 7;
    for (int b = 0; b < 8; ++b) {
        const uint32_t before = pos;
        const int32_t measureBefore = counter;
        pos += 4 * ringBlockFrames;
        if (b == measureEnd) {
            pos = 300; // the new measure's bytes played within this block
            ++counter;
        }
        noteBlock(history, 1024 + b * block, before, measureBefore, pos, counter);
    }
    return history;
}

TEST(RingTakeBackTest, TakesBackOnlyTheBlocksOfTheMeasureTheLastBlockEndedIn) {
    struct Row {
        int measureEnd;
        int fromBlock;     // the first block the worklet will not take
        int expectedBlock; // where rendering again begins; 8: nothing is taken back
        uint32_t expectedPos;
    };
    const Row rows[] = {
        {-1, 2, 2, 40000 + 2 * 512}, // within one measure: from the stop, the position before it
        {-1, 7, 7, 40000 + 7 * 512},
        {3, 1, 4, 300},           // a measure end in block 3: the new measure's blocks only
        {3, 4, 4, 300},           //
        {3, 6, 6, 300 + 2 * 512}, //
        {7, 2, 8, 0},             // the end in the last block: nothing to take back
        {-1, 8, 8, 0},            // no block beyond the stop
    };
    for (const Row& row : rows) {
        const RingHistory history = eightBlocks(row.measureEnd);
        const int32_t written = 1024 + 8 * block;
        const int32_t from = takeBackFrom(history, 1024 + row.fromBlock * block, written);
        EXPECT_EQ(from, 1024 + row.expectedBlock * block)
            << "measure end " << row.measureEnd << ", stop " << row.fromBlock;
        if (from != written) {
            EXPECT_EQ(loopPosToRenderFrom(history, from, history.lastLoopPos, history.lastMeasure), row.expectedPos)
                << "measure end " << row.measureEnd << ", stop " << row.fromBlock;
        }
    }
    EXPECT_EQ(takeBackFrom(RingHistory{}, 0, 512), 512) << "before any block nothing is taken back";
}

TEST(RingTakeBackTest, APositionTheMainThreadSetStands) {
    const RingHistory history = eightBlocks(-1);
    const int32_t from = 1024 + 3 * block;
    EXPECT_EQ(loopPosToRenderFrom(history, from, 0, history.lastMeasure), 0u) << "a rewind or halt: loopPos 0";
    EXPECT_EQ(loopPosToRenderFrom(history, from, history.lastLoopPos, 5), history.lastLoopPos) << "a reset counter";
    EXPECT_EQ(loopPosToRenderFrom(history, from, history.lastLoopPos, history.lastMeasure), 40000u + 3 * 512);
}

// The ring as the worklet plays it: every frame carries its frame number and the take-back it
// was rendered after. An audio thread takes block after block as web/worklet.js does (reads
// `written` once, copies, then stores `read`) and checks each block whole and of one take-back,
// and never an older take-back after a newer one; a filling thread keeps the ring ahead and takes
// it back again and again, rendering anew from where the stop leaves it.
TEST(RingTakeBackTest, TheWorkletTakesEachBlockWholeFromOneGuessOrTheNext) {
    constexpr uint32_t mask = ringCapacity - 1;
    std::vector<int32_t> frame(ringCapacity), guess(ringCapacity);
    std::atomic<int32_t> written{0}, read{0};
    std::atomic<bool> done{false};
    constexpr int32_t blocksToPlay = 60000;
    int torn = 0, older = 0, wrongFrame = 0;

    std::thread worklet([&] {
        int32_t lastGuess = 0;
        for (int32_t played = 0; played < blocksToPlay;) {
            const int32_t r = read.load(std::memory_order_seq_cst);
            if (written.load(std::memory_order_seq_cst) - r < block) {
                std::this_thread::yield(); // an underrun: this quantum plays silence
                continue;
            }
            const int32_t g = guess[static_cast<uint32_t>(r) & mask];
            for (int32_t i = 0; i < block; ++i) {
                const uint32_t at = static_cast<uint32_t>(r + i) & mask;
                torn += guess[at] != g;
                wrongFrame += frame[at] != r + i;
            }
            older += g < lastGuess;
            lastGuess = g;
            read.store(r + block, std::memory_order_seq_cst);
            ++played;
        }
        done.store(true);
    });

    int32_t current = 0;
    int takeBacks = 0;
    for (int round = 0; !done.load(); ++round) {
        if (round % 7 == 0) {
            stopWorkletAhead(written, read);
            ++current;
            ++takeBacks;
        }
        int32_t at = written.load(std::memory_order_relaxed);
        for (int b = 0; b < 4 && at - read.load(std::memory_order_acquire) < 1024; ++b, at += block) {
            for (int32_t i = 0; i < block; ++i) {
                const uint32_t to = static_cast<uint32_t>(at + i) & mask;
                frame[to] = at + i;
                guess[to] = current;
            }
            written.store(at + block, std::memory_order_release);
        }
    }
    worklet.join();
    EXPECT_GT(takeBacks, 1000);
    EXPECT_EQ(torn, 0) << "blocks mixing two guesses";
    EXPECT_EQ(older, 0) << "blocks of an older guess after a newer one";
    EXPECT_EQ(wrongFrame, 0) << "frames out of place";
}

} // namespace
