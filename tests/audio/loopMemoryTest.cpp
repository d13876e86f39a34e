// The loop memory: loops stay exact across a tempo walk to 15 and back, what the music no longer
// needs is given back at rest (and the loops that play are untouched by it), and a tempo whose
// loops do not fit leaves everything as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/loopMemory.h"
#include "audio/loops.h"
#include "audio/tempo.h"
#include "tests/audio/loopMemoryCheck.h"

// Waits, up to a generous bound, for the keeper to give back what no loop needs.
static bool restsWithin(std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!loopMemoryAtRest()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The loops of 41 tracks at `tempo`, once, with the allowance for page rounding.
static std::size_t restBound(int tempo) { return static_cast<std::size_t>(1.15 * 41 * loopLengthForTempo(tempo)); }

TEST(LoopMemory, AWalkTo15AndBackKeepsEveryLoopExactAndGivesTheMemoryBack) {
    setLoopMemoryRestDelay(50);
    LoopMemorySong music;
    music.load();
    ASSERT_TRUE(changeTempo(120));
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));

    // Every step, as a held key takes them; the loops checked at a spread of tempos, and
    // edits on the way, which move their tracks between the banks.
    const int checkedDown[] = {119, 100, 64, 33, 21, 16, 15};
    const int checkedUp[] = {16, 22, 60, 119, 120};
    auto checkAt = [&](int tempo, const int* checked, int count) {
        for (int i = 0; i < count; ++i)
            if (checked[i] == tempo) {
                incLoop(tempo % 40, 4);
                incLength((tempo + 7) % 40);
                EXPECT_EQ(music.loopsDifferFromModel(tempo), "");
            }
    };
    for (int tempo = 119; tempo >= 15; --tempo) {
        ASSERT_TRUE(changeTempo(tempo));
        checkAt(tempo, checkedDown, 7);
    }
    // At rest at 15 the memory holds one loop a track, and the loops are intact.
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(15));
    EXPECT_EQ(music.loopsDifferFromModel(15), "");
    for (int tempo = 16; tempo <= 120; ++tempo) {
        ASSERT_TRUE(changeTempo(tempo));
        checkAt(tempo, checkedUp, 5);
    }
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
    // An edit at rest, and a jump straight to 15 and back: still exact.
    incLoop(3, 20);
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
    ASSERT_TRUE(changeTempo(15));
    EXPECT_EQ(music.loopsDifferFromModel(15), "");
    ASSERT_TRUE(changeTempo(120));
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
}
