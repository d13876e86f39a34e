// The loop memory given back while the sequencer plays: SDL's own audio thread (the disk driver
// writing to /dev/null with no delay, so the callback runs back to back) plays every track
// while this thread steps the tempo from 15 to 30 and back, edits loops, and lets the keeper
// give back what no loop needs at every tempo. The loops that play must stay exactly as the
// model renders them. Built into the ThreadSanitizer lane, where any race fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <SDL.h>

#include "audio/loopMemory.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "tests/audio/loopMemoryCheck.h"

// Waits, up to a generous bound, until the keeper has given back what no loop needs, while
// the audio thread goes on playing.
static bool rests() {
    for (int waited = 0; waited < 20000; waited += 2) {
        if (loopMemoryAtRest()) return true;
        SDL_Delay(2);
    }
    return false;
}

TEST(LoopMemoryStress, GivenBackWhileTheSequencerPlaysEveryTempoFrom15To30AndBack) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    setLoopMemoryRestDelay(20);
    LoopMemorySong music;
    music.load();
    openAudio();
    SDL_PauseAudio(0);
    seqMode.store(true);
    keepEveryTrackBusy();
    ASSERT_TRUE(changeTempo(15));
    startStopSequencer(); // playing from step 0

    int tempos[31];
    for (int i = 0; i <= 15; ++i) tempos[i] = 15 + i;         // 15 .. 30
    for (int i = 16; i <= 30; ++i) tempos[i] = 30 - (i - 15); // 29 .. 15
    uint32_t measuresBefore = totalMeasure.load();
    for (int i = 0; i <= 30; ++i) {
        const int tempo = tempos[i];
        ASSERT_TRUE(changeTempo(tempo));
        // Edits move their tracks into the edit bank and back, so both banks hold loops.
        incLoop(i % 40, 1 + i % 3);
        if (i % 2 == 0) incLength((i * 7) % 40);
        ASSERT_TRUE(rests()) << "tempo " << tempo;
        // Every loop against the model at a few tempos (it costs seconds under the sanitizer).
        if (tempo % 5 == 0 || i == 30) {
            EXPECT_EQ(music.loopsDifferFromModel(tempo), "");
        }
        EXPECT_LE(loopMemoryResident(), static_cast<std::size_t>(1.15 * 41 * loopLengthForTempo(tempo)));
    }
    // The audio thread played all along, and still does.
    EXPECT_GT(totalMeasure.load(), measuresBefore);
    EXPECT_TRUE(playing.load());

    SDL_CloseAudio();
    SDL_Quit();
}
