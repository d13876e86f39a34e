// Taking back the isolated page's ring (platform/web/ringTakeBack.cpp), off the browser: where a
// take-back starts and where the engine is put back, the sound rendered again through the
// engine's callback, and the stop against an audio thread that plays the ring as the page's
// worklet does, on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "../audio/audioFixture.h"
#include "audio/playback.h"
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

// One block through the engine's callback into the ring's frames at `at`, noted as the filling
// thread notes it.
void renderBlock(RingHistory& history, std::vector<int16_t>& ring, int32_t at) {
    const uint32_t pos = loopPos.load();
    const int32_t counter = measure.load();
    int16_t frames[2 * ringBlockFrames] = {};
    callback(nullptr, reinterpret_cast<uint8_t*>(frames), sizeof frames);
    noteBlock(history, at, pos, counter, loopPos.load(), measure.load());
    std::copy(frames, frames + 2 * ringBlockFrames, ring.begin() + 2 * at);
}

// Performance mode, track 0 playing a ramp (every frame names its place), 8 blocks guessed ahead;
// then a change (a volume, and for a rewind the position), the ring taken back from the stop and
// rendered on to 16 blocks. That sound must be the engine's with the change landing at the block
// the take-back starts from, rendered straight through.
TEST(RingTakeBackTest, RenderedAgainTheSoundIsTheEnginesWithTheChangeLandingWhereItStarts) {
    std::vector<uint8_t> sample = rampBytes(705600 + 4);
    applyTrackDefaults();
    putInSlot(0, sample);
    song.tracks[0].length = 1;
    SetLoop(mainSample[0], 0, 0);
    const uint32_t m = measureBytes();
    const uint32_t blockBytes = 4 * ringBlockFrames;
    struct Row {
        const char* what;
        uint32_t startPos;
        int stopBlock;
        bool rewind;
        int expectedFrom;
    };
    const Row rows[] = {
        {"within a measure", 40000, 2, false, 2},
        {"a guess over a measure end in block 3", m - 3 * blockBytes - 100, 1, false, 4},
        {"a rewind within a measure", 40000, 3, true, 3},
        {"a rewind after a guess over a measure end", m - 5 * blockBytes - 8, 0, true, 6},
    };
    const auto start = [&](const Row& row) {
        seqMode.store(false);
        measure.store(5);
        totalMeasure.store(0);
        loopPos.store(row.startPos);
        setTrackOn(0, true);
        setTrackVolume(0, 100);
    };
    const auto change = [](const Row& row) {
        setTrackVolume(0, 60);
        if (row.rewind) loopPos.store(0);
    };
    for (const Row& row : rows) {
        std::vector<int16_t> ring(2 * 16 * ringBlockFrames), straight(ring.size());
        RingHistory history;
        start(row);
        for (int b = 0; b < 8; ++b) renderBlock(history, ring, b * block);
        change(row);
        const int32_t from = takeBackFrom(history, row.stopBlock * block, 8 * block);
        EXPECT_EQ(from, row.expectedFrom * block) << row.what;
        uint32_t now = loopPos.load();
        loopPos.compare_exchange_strong(now, loopPosToRenderFrom(history, from, now, measure.load()));
        for (int32_t at = from; at < 16 * block; at += block) renderBlock(history, ring, at);

        RingHistory unused;
        start(row);
        for (int32_t at = 0; at < 16 * block; at += block) {
            if (at == from) change(row);
            renderBlock(unused, straight, at);
        }
        const auto differs = std::mismatch(ring.begin(), ring.end(), straight.begin());
        EXPECT_TRUE(differs.first == ring.end())
            << row.what << ": first differs at frame " << (differs.first - ring.begin()) / 2;
    }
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
