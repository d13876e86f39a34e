// Start-up in its fixed order, the main loop and shutdown.
#include "app/instrument.h"

#include <cstdio>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/startState.h"
#include "platform/messageBox.h"
#include "screen/mainScreen.h"
#include "screen/present.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"

bool running = false;
int cursorRow = 0;
int cursorCol = 0;
uint32_t passCounter = 0;
void (*waitAtPassEnd)(uint32_t) = SDL_Delay;

// A start-up failure's one line on standard output, flushed before the process ends.
static void printFailure(const char* what, const char* error) {
    std::printf("%s: %s\n", what, error);
    std::fflush(stdout);
}

int startUp() {
    cursorRow = 0;
    cursorCol = 0;
    passCounter = 0;

    // No timer subsystem: the program adds no SDL timer, and in SDL 1.2 that subsystem is a
    // thread waking every millisecond for the whole run. SDL_GetTicks and SDL_Delay work
    // without it, and key repeat is made while the event queue is polled.
    if (SDL_Init(SDL_INIT_AUDIO) < 0) {
        printFailure("Unable to init SDL", SDL_GetError());
        return 1;
    }
    // Without SDL_ttf, the font or the video surface nothing can be drawn, so these end the
    // program as SDL itself does.
    if (TTF_Init() < 0) {
        printFailure("Unable to init SDL_ttf", TTF_GetError());
        return 1;
    }
    if (!openFont()) {
        printFailure("Couldn't open font fixedsys.ttf", TTF_GetError());
        return 1;
    }
    openAudio();
    screen = SDL_SetVideoMode(windowWidth, windowHeight, windowDepth, 0);
    if (screen == nullptr) {
        printFailure("Unable to set video mode", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(windowTitle, nullptr);
    SDL_PauseAudio(0);
    SDL_EnableKeyRepeat(keyRepeatDelay, keyRepeatInterval);
    seqMode.store(true); // the callback runs from here on: a stopped sequencer leaves it silent
    running = true;
    SDL_ClearError(); // so that the line below names this load's failure, not an older one
    if (!loadDrumSample()) {
        // The box may draw and poll, which can overwrite SDL's error text: keep the loader's.
        // A failure the loader found without SDL (no SDL call failed) leaves the text empty.
        char loadError[256];
        const char* reason = SDL_GetError();
        std::snprintf(loadError, sizeof loadError, "%s",
                      reason[0] != '\0' ? reason : "no WAV audio could be read from it");
        showMessageBox("Couldn't open drum sample", "Error");
        printFailure("Couldn't load drum_sample.wav", loadError);
        return -1;
    }
    holdLoopMemory();
    resetToStartUp(); // the record's defaults, the engine, and every loop at tempo 120
    seedRandom(randomSeed);
    presentScreen();
    return startedUp;
}

void mainLoopPass() {
    ++passCounter;
    if (passCounter % redrawEvery == 0 || redraw.load(std::memory_order_relaxed)) {
        drawMainScreen(cursorRow, cursorCol);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) {
            redraw.store(true, std::memory_order_relaxed);
            handleKey(event.key.keysym.sym);
        } else if (event.type == SDL_QUIT) {
            running = false;
        }
        SDL_Delay(eventDelay);
    }
    waitAtPassEnd(passDelay);
}

void runMainLoop() {
    while (running) mainLoopPass();
}

int shutDown() {
    TTF_Quit();
    SDL_Quit();
    return 0;
}

int SDL_main(int, char*[]) {
    int status = startUp();
    if (status != startedUp) return status;
    runMainLoop();
    return shutDown();
}
