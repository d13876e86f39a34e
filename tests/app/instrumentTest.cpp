// Start-up, the main loop and shutdown, driven in-process with pushed events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"
#include "tests/app/workFolder.h"

namespace {

SDL_Event keyDown(SDLKey key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event quitEvent() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

// Starts the event queue ahead of the program, so that events can wait for it in the queue.
void pushBeforeStartUp(std::vector<SDL_Event> events) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 0);
}

bool screenIsBlank() {
    SDL_LockSurface(screen);
    const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
    bool blank = true;
    for (int y = 0; y < screen->h && blank; ++y) {
        const uint8_t* row = pixels + y * screen->pitch;
        for (int x = 0; x < screen->w * 2 && blank; ++x) blank = row[x] == 0;
    }
    SDL_UnlockSurface(screen);
    return blank;
}

class MainLoop : public ::testing::Test {
protected:
    void enter(bool withDrum) {
        folder = makeWorkFolder(true, withDrum);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        if (!folder.empty()) {
            chdir(GARNOVE_BINARY_DIR);
            std::filesystem::remove_all(folder);
        }
    }
    std::filesystem::path folder;
};

} // namespace

TEST_F(MainLoop, StartUpLeavesTheSystemReady) {
    enter(true);
    ASSERT_EQ(startUp(), startedUp);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 1000);
    EXPECT_EQ(screen->h, 740);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ(title, "G A R N O V E");
    EXPECT_NE(font, nullptr);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 150);
    EXPECT_EQ(interval, 30);
    // No timer thread; the clock and the delays work all the same.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER), 0u);
    const Uint32 before = SDL_GetTicks();
    SDL_Delay(20);
    EXPECT_GE(SDL_GetTicks() - before, 20u);

    EXPECT_TRUE(running);
    EXPECT_TRUE(seqMode.load());
    EXPECT_FALSE(playing.load());
    EXPECT_EQ(measure.load(), 5);
    EXPECT_EQ(totalMeasure.load(), 0u);
    EXPECT_EQ(cursorRow, 0);
    EXPECT_EQ(cursorCol, 0);
    EXPECT_EQ(seqDispWindow, 0u);
    EXPECT_EQ(passCounter, 0u);

    EXPECT_EQ(song.tempo, 120);
    EXPECT_EQ(loopLength, 705600u);
    EXPECT_EQ(drumSampleLen, 44100u);
    for (int t = 0; t <= drumTrack; ++t) EXPECT_NE(loop[t], nullptr) << "track " << t;
    EXPECT_EQ(loop[41], nullptr);
    EXPECT_TRUE(trackOn(drumTrack));
    EXPECT_EQ(trackVolume(drumTrack), 128);
    for (int t = 0; t < sampleTrackCount; ++t) {
        EXPECT_FALSE(trackOn(t));
        EXPECT_EQ(song.tracks[t].length, 4);
        EXPECT_EQ(trackVolume(t), 128);
    }
    // Seeded with 65015: the classic generator's first values from that seed.
    EXPECT_EQ(nextRandom(), 15742);
    EXPECT_EQ(nextRandom(), 4992);
}

// Keys queued behind Escape or the close event still run; then the program shuts down with 0.
TEST_F(MainLoop, EscapeAndCloseStopAfterTheQueuedEvents) {
    struct StopCase {
        const char* name;
        SDL_Event stop;
    };
    for (const StopCase& c : {StopCase{"Escape", keyDown(SDLK_ESCAPE)}, StopCase{"close", quitEvent()}}) {
        SCOPED_TRACE(c.name);
        enter(true);
        pushBeforeStartUp({keyDown(SDLK_DOWN), c.stop, keyDown(SDLK_DOWN), keyDown(SDLK_RIGHT)});
        EXPECT_EQ(SDL_main(0, nullptr), 0);
        EXPECT_EQ(cursorRow, 2);
        EXPECT_EQ(cursorCol, 1);
        EXPECT_EQ(passCounter, 1u);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL was not shut down";
        TearDown();
    }
}

// The first screen comes on the tenth pass; a key press asks for it on the next pass, a close
// event does not.
TEST_F(MainLoop, RedrawOnTheTenthPassOrWhenAsked) {
    enter(true);
    ASSERT_EQ(startUp(), startedUp);
    SDL_FillRect(screen, nullptr, 0); // the dummy driver's surface may start with stray bytes
    forgetDrawnFrame();
    ASSERT_FALSE(redraw.load());
    for (int pass = 1; pass <= 9; ++pass) {
        mainLoopPass();
        ASSERT_TRUE(screenIsBlank()) << "drawn on pass " << pass;
    }
    mainLoopPass();
    EXPECT_FALSE(screenIsBlank()) << "not drawn on pass 10";
    EXPECT_FALSE(redraw.load());

    SDL_Event quit = quitEvent();
    SDL_PushEvent(&quit);
    mainLoopPass();
    EXPECT_FALSE(running);
    EXPECT_FALSE(redraw.load());

    SDL_FillRect(screen, nullptr, 0);
    forgetDrawnFrame(); // drawn on by other means: the next redraw paints everything
    SDL_Event shift = keyDown(SDLK_LSHIFT);
    SDL_PushEvent(&shift);
    mainLoopPass(); // pass 12: the key arrives after this pass's redraw check
    EXPECT_TRUE(redraw.load());
    EXPECT_TRUE(screenIsBlank());
    mainLoopPass();
    EXPECT_FALSE(screenIsBlank());
    EXPECT_FALSE(redraw.load());
}

// Without the drum sample the box takes the confirming key, the line follows, and start-up
// ends with -1. Events behind the confirming key stay queued.
TEST_F(MainLoop, MissingDrumSampleShowsTheBoxThenPrints) {
    enter(false);
    pushBeforeStartUp({keyDown(SDLK_a), keyDown(SDLK_RETURN), keyDown(SDLK_x)});
    testing::internal::CaptureStdout();
    int status = startUp();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out.rfind("Couldn't load drum_sample.wav: ", 0), 0u) << out;
    EXPECT_GT(out.size(), std::strlen("Couldn't load drum_sample.wav: \n")) << "no error text";
    SDL_Event left{};
    ASSERT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_KEYDOWNMASK), 1);
    EXPECT_EQ(left.key.keysym.sym, SDLK_x);
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_KEYDOWNMASK), 0);
}
