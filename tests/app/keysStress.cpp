// The key commands while the audio thread plays: a long run of presses through the main loop
// (mute keys, the drum channel key, volume, slot, offset and loop columns, pattern steps, the
// random offset, tempo and transport keys) against SDL's real audio thread, which the disk
// driver calls back to back. Labelled tsan, so the ThreadSanitizer lane fails it on any race.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "audio/playback.h"
#include "song/samples.h"
#include "tests/app/workFolder.h"

TEST(KeysStress, KeysAgainstTheAudioThread) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    std::filesystem::path folder = makeWorkFolder(true, true);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(startUp(), startedUp);
    for (int slot : {0, 1}) {
        mainSample[slot] = static_cast<uint8_t*>(std::calloc(400000 * (slot + 1), 1));
        mainSampleLen[slot] = 400000u * (slot + 1);
    }

    // Columns with no prompt behind them: slot, offset, on, loop, volume and pattern steps.
    const int columns[] = {0, 2, 3, 4, 5, 6, 40, 69};
    const SDLKey keys[] = {SDLK_g,    SDLK_b,      SDLK_d,        SDLK_c,     SDLK_f,     SDLK_v,
                           SDLK_1,    SDLK_0,      SDLK_q,        SDLK_p,     SDLK_k,     SDLK_UP,
                           SDLK_DOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_F12,   SDLK_SPACE, SDLK_BACKQUOTE,
                           SDLK_m,    SDLK_RETURN, SDLK_TAB,      SDLK_MINUS, SDLK_EQUALS};
    std::mt19937 pick(7);
    const uint32_t measuresBefore = static_cast<uint32_t>(measure.load());
    for (int pass = 0; pass < 160; ++pass) {
        cursorCol = columns[pass % 8];
        for (int i = 0; i < 5; ++i) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = keys[pick() % (sizeof keys / sizeof keys[0])];
            SDL_PushEvent(&event);
        }
        mainLoopPass();
    }
    EXPECT_TRUE(running);
    EXPECT_NE(static_cast<uint32_t>(measure.load()), measuresBefore) << "the audio thread did not play";

    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
    runMainLoop();
    EXPECT_EQ(shutDown(), 0);
    chdir(GARNOVE_BINARY_DIR);
    std::filesystem::remove_all(folder);
}
