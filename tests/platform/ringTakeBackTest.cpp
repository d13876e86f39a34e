// Taking back the isolated page's ring (platform/web/ringTakeBack.cpp), off the browser: where a
// take-back starts and where the engine is put back, the sound rendered again through the
// engine's callback, and the stop against an audio thread that plays the ring as the page's
// worklet does, on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../audio/audioFixture.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "platform/web/ringTakeBack.h"

namespace {

constexpr int32_t block = static_cast<int32_t>(ringBlockFrames);

// Eight blocks from frame 1024, 512 bytes each, in sequencer or performance mode; a measure ends
// inside the block at `measureEnd` (none for -1).
RingHistory eightBlocks(int measureEnd, bool sequencer) {
    RingHistory history;
    EnginePlace place{40000, 7, 3, sequencer};
    for (int b = 0; b < 8; ++b) {
        const EnginePlace before = place;
        place.loopPos += 4 * ringBlockFrames;
        if (b == measureEnd) {
            place.loopPos = 300; // the new measure's bytes played within this block
            ++place.measure;
            ++place.totalMeasure;
        }
        noteBlock(history, 1024 + b * block, before, place);
    }
    return history;
}

TEST(RingTakeBackTest, WhereRenderingAgainStartsAndTheEnginesPlaceThere) {
    struct Row {
        bool sequencer;
        int measureEnd;
        int stopBlock;     // the first block the worklet will not take
        int expectedBlock; // where rendering again begins; 8: nothing is taken back
        uint32_t expectedPos;
        int32_t expectedMeasure;
    };
    const Row rows[] = {
        {true, -1, 2, 2, 40000 + 2 * 512, 7}, // within one measure: from the stop, the place before it
        {true, -1, 7, 7, 40000 + 7 * 512, 7},
        {true, 3, 1, 4, 300, 8},           // sequencer mode, a measure end in block 3: the new measure
        {true, 3, 6, 6, 300 + 2 * 512, 8}, //
        {true, 7, 2, 8, 0, 0},             // the end in the last block: nothing to take back
        {false, 3, 1, 1, 40000 + 512, 7},  // performance mode: over the measure end
        {false, 7, 5, 5, 40000 + 5 * 512, 7},
        {false, -1, 8, 8, 0, 0}, // no block beyond the stop
    };
    for (const Row& row : rows) {
        const RingHistory history = eightBlocks(row.measureEnd, row.sequencer);
        const int32_t written = 1024 + 8 * block;
        const TakeBack back = takeBackFrom(history, 1024 + row.stopBlock * block, written, history.last);
        const std::string what = std::string(row.sequencer ? "sequencer" : "performance") + " mode, measure end " +
                                 std::to_string(row.measureEnd) + ", stop " + std::to_string(row.stopBlock);
        EXPECT_EQ(back.from, 1024 + row.expectedBlock * block) << what;
        if (back.from == written) continue;
        EXPECT_EQ(back.place.loopPos, row.expectedPos) << what;
        EXPECT_EQ(back.place.measure, row.expectedMeasure) << what;
        EXPECT_EQ(back.place.totalMeasure, static_cast<uint32_t>(row.expectedMeasure - 4)) << what;
    }
    EXPECT_EQ(takeBackFrom(RingHistory{}, 0, 512, EnginePlace{}).from, 512) << "before any block nothing is taken back";
}

TEST(RingTakeBackTest, APlaceTheMainThreadSetStands) {
    for (const bool sequencer : {true, false}) {
        const RingHistory history = eightBlocks(3, sequencer);
        const int32_t stop = 1024 + block;
        EnginePlace rewound = history.last;
        rewound.loopPos = 0;
        rewound.totalMeasure = 0;
        TakeBack back = takeBackFrom(history, stop, 1024 + 8 * block, rewound);
        EXPECT_EQ(back.from, 1024 + 4 * block) << "a rewind: from the measure the guess ended in";
        EXPECT_TRUE(back.place == rewound);
        EnginePlace reset = history.last;
        reset.measure = 5;
        back = takeBackFrom(history, stop, 1024 + 8 * block, reset);
        EXPECT_TRUE(back.place == reset) << "a reset counter";
    }
}

// One block through the engine's callback into the ring's frames at `at`, noted as the filling
// thread notes it.
void renderBlock(RingHistory& history, std::vector<int16_t>& ring, int32_t at) {
    const auto place = [] { return EnginePlace{loopPos.load(), measure.load(), totalMeasure.load(), seqMode.load()}; };
    const EnginePlace before = place();
    int16_t frames[2 * ringBlockFrames] = {};
    callback(nullptr, reinterpret_cast<uint8_t*>(frames), sizeof frames);
    noteBlock(history, at, before, place());
    std::copy(frames, frames + 2 * ringBlockFrames, ring.begin() + 2 * at);
}

// Track 0 playing a ramp (every frame names its place), 8 blocks guessed ahead;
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
    for (int step = 0; step < 8; ++step) setPatternStep(0, step, 1);
    struct Row {
        const char* what;
        bool sequencer;
        uint32_t startPos;
        int stopBlock;
        bool rewind;
        int expectedFrom;
    };
    const Row rows[] = {
        {"within a measure", false, 40000, 2, false, 2},
        {"a guess over a measure end in block 3", false, m - 3 * blockBytes - 100, 1, false, 1},
        {"a rewind within a measure", false, 40000, 3, true, 3},
        {"a rewind after a guess over a measure end", false, m - 5 * blockBytes - 8, 0, true, 6},
        {"the sequencer within a measure", true, 40000, 2, false, 2},
        {"the sequencer over a measure end in block 3", true, m - 3 * blockBytes - 100, 1, false, 4},
    };
    const auto start = [&](const Row& row) {
        setTrackOn(0, true);
        setTrackVolume(0, 100);
        seqMode.store(row.sequencer);
        playing.store(false);
        measure.store(5);
        if (row.sequencer) startAtStep(0); // premixed at volume 100
        loopPos.store(row.startPos);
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
        const TakeBack back =
            takeBackFrom(history, row.stopBlock * block, 8 * block,
                         EnginePlace{loopPos.load(), measure.load(), totalMeasure.load(), seqMode.load()});
        const int32_t from = back.from;
        EXPECT_EQ(from, row.expectedFrom * block) << row.what;
        loopPos.store(back.place.loopPos);
        measure.store(back.place.measure);
        totalMeasure.store(back.place.totalMeasure);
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
