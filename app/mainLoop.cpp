// Start-up in its fixed order, the main loop and shutdown.
#include "app/mainLoop.h"

#include <cstdio>
#include <cstdlib>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/keys.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "platform/messageBox.h"
#include "screen/mainScreen.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"

// Brings up SDL, font, audio and window, then repeats passes that draw, drain events and sleep
// until running goes false, and tears down. Key commands steer the loop through the globals here:
// they move the cursor or clear running. A failed SDL_Init or drum sample load returns before the
// first pass.
bool running = false;
std::atomic<bool> redraw{false};
int cursorRow = 0;
int cursorCol = 0;
uint32_t passCounter = 0;

int SDL_main(int, char*[]) {
    cursorRow = 0;
    cursorCol = 0;
    song.tempo = startTempo;
    passCounter = 0;

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO) < 0) {
        std::printf("Unable to init SDL: %s\n", SDL_GetError());
        std::fflush(stdout);
        return 1;
    }
    TTF_Init();
    openFont();
    openAudio();
    applyTrackDefaults();
    screen = SDL_SetVideoMode(1000, 740, 16, 0);
    SDL_WM_SetCaption("G A R N O V E", nullptr);
    // SDL opens audio paused, so the callback first runs after this call, with the track defaults
    // already applied.
    SDL_PauseAudio(0);
    SDL_EnableKeyRepeat(150, 30);
    seqMode.store(true);
    running = true;
    if (!loadDrumSample()) {
        showMessageBox("Couldn't open drum sample", "Error");
        std::printf("Couldn't load drum_sample.wav: %s\n", SDL_GetError());
        std::fflush(stdout);
        return -1;
    }
    changeTempo(startTempo);
    seedRandom(65015);
    measure.store(5);
    SDL_Flip(screen);

    while (running) {
        ++passCounter;
        // A key sets redraw after this test, so its effect shows on the next pass; otherwise
        // passes 10, 20, 30 draw.
        if (passCounter % 10 == 0 || redraw.load()) drawMainScreen(cursorRow, cursorCol);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                redraw.store(true);
                handleKey(event.key.keysym.sym);
            } else if (event.type == SDL_QUIT) {
                // Events still queued are handled before the loop ends.
                running = false;
            }
            SDL_Delay(1);
        }
        SDL_Delay(20);
    }

    TTF_Quit();
    SDL_Quit();
    return 0;
}
