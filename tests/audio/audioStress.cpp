// Stress test for the two threads: SDL's own audio thread (the disk driver writing to
// /dev/null with no delay, so the callback runs back to back) plays in both modes while this
// thread changes the tempo, re-renders loops, edits track fields and runs the transport. Built
// into the ThreadSanitizer lane, where any race fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include <SDL.h>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "audioFixture.h"

// Waits, up to a generous bound, until the audio thread has ended `count` more measures.
static bool measuresAdvance(uint32_t count) {
    const uint32_t from = totalMeasure.load();
    for (int waited = 0; waited < 20000; waited += 5) {
        if (totalMeasure.load() - from >= count) return true;
        SDL_Delay(5);
    }
    return false;
}

TEST(AudioStress, BothThreadsStayRaceFree) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Slots of every kind: long, about one slice, shorter than a slice, empty.
    std::vector<uint8_t> slots[3] = {rampBytes(2000000), rampBytes(180000), rampBytes(10000)};
    for (int s = 0; s < 3; ++s) putInSlot(s, slots[s]);
    std::vector<uint8_t> drum = rampBytes(30000, 1);
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());

    // As start-up does it: the device runs before any loop exists.
    openAudio();
    applyTrackDefaults();
    SDL_PauseAudio(0);
    seqMode.store(true);
    keepEveryTrackBusy();
    changeTempo(120);
    measure.store(5);

    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int tempos[] = {15, 60, 120, 241, 300, 999};
    int tempoChanges = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        const int track = pick(41);
        const uint32_t step = static_cast<uint32_t>(pick(288));
        const int column = pick(70);
        // A tempo change costs as much as hundreds of other commands: one in 32.
        if (tempoChanges == 0 || pick(32) == 0) {
            changeTempo(tempoChanges++ % 4 == 3 ? tempos[pick(6)] : tempos[1 + pick(5)]);
            continue;
        }
        const int choice = pick(16);
        if (stressEdit(choice, track, pick, rng)) continue;
        switch (choice) {
        case 10: startStopSequencer(); break;
        case 11: playFromCursorOrHalt(stepUnder(column, step)); break;
        case 12: toggleMode(); break;
        case 13: loadPatternColumn(stepUnder(column, step)); break;
        case 14: snapshotPatternColumn(stepUnder(column, step)); break;
        default:
            // What the screen reads between commands.
            redraw.exchange(false);
            (void)totalMeasure.load();
            SDL_Delay(1);
            break;
        }
    }

    // The audio thread really played in both modes.
    changeTempo(999);
    loadPatternColumn(std::nullopt); // performance mode
    EXPECT_TRUE(measuresAdvance(3));
    startStopSequencer(); // sequencer, stopped
    startStopSequencer(); // playing from step 0
    EXPECT_TRUE(measuresAdvance(3));
    EXPECT_TRUE(playing.load());

    SDL_CloseAudio();
    SDL_Quit();
}
