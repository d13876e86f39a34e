// Start-up in its fixed order, the main loop and shutdown.
#include "app/instrument.h"

#include <cstdio>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/keys.h"
#include "app/recoveryCommand.h"
#include "app/songCommands.h"
#include "audio/device.h"
#include "audio/loopMemory.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/startState.h"
#include "platform/endSignals.h"
#include "platform/messageBox.h"
#include "platform/passEnd.h"
#include "platform/windowDrivers.h"
#include "screen/mainScreen.h"
#include "screen/present.h"
#include "screen/prompt.h"
#include "screen/text.h"
#include "song/sampleLoads.h"
#include "song/recovery.h"
#include "song/samples.h"
#include "song/song.h"

bool running = false;
int cursorRow = 0;
int cursorCol = 0;
uint32_t passCounter = 0;

static bool finishLoads();

// A key press (from the keyboard or a MIDI command): the redraw it asks for, and its command.
static void keyPressed(int key) {
    redraw.store(true, std::memory_order_relaxed);
    settleSongSwitch(); // a key during a switch-over acts on the song it puts in
    finishLoads();      // a key after a load has ended acts on what it loaded
    handleKey(static_cast<SDLKey>(key));
}

// A start-up failure's one line on standard output, flushed before the process ends.
static void printFailure(const char* what, const char* error) {
    std::printf("%s: %s\n", what, error);
    std::fflush(stdout);
}

int startUp() {
    cursorRow = 0;
    cursorCol = 0;
    passCounter = 0;
    forgetStatusTexts(); // a fresh window: a run started again (the browser's) has no old texts
    // Both before SDL_Init, while no other thread runs; SDL then leaves SIGINT and SIGTERM alone.
    keepToWindowDrivers();
    catchEndSignals();
    promptInterrupted = [] { return endSignal() != 0; };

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
    // The video subsystem is started here rather than inside SDL_SetVideoMode, so that its own
    // error reaches the line (sdl12-compat's SDL_SetVideoMode replaces it with its own).
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0 ||
        (screen = SDL_SetVideoMode(windowWidth, windowHeight, windowDepth, 0)) == nullptr) {
        char reason[512];
        noWindowReason(reason, sizeof reason);
        printFailure("Unable to set video mode", reason);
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
    startLoopMemory();
    resetToStartUp();  // the record's defaults, the engine, and every loop at tempo 120
    keepAsSaved(song); // a fresh song has nothing to recover
    seedRandom(randomSeed);
    watchForLostDisplay(recoverOnLostDisplay);
    pressKey = keyPressed;
    presentScreen();
    return startedUp;
}

// Publishes a tempo change whose renders have ended; once none runs (they read the slots),
// switches over to a song whose load has ended and swaps in the sample loads that have ended.
// Whether anything changed.
static bool finishLoads() {
    const bool loops = finishTempoChange(0);
    if (tempoChangePending()) return loops;
    const bool song = finishSongLoad();
    return finishSampleLoads() || song || loops;
}

void mainLoopPass() {
    ++passCounter;
    switch (watchAudioDevice(SDL_GetTicks())) {
    case DeviceChange::lost: SDL_WM_SetCaption(noSoundTitle, nullptr); break;
    case DeviceChange::back: SDL_WM_SetCaption(windowTitle, nullptr); break;
    case DeviceChange::none: break;
    }
    if (finishLoads()) redraw.store(true, std::memory_order_relaxed);
    if (passCounter % redrawEvery == 0 || redraw.load(std::memory_order_relaxed)) {
        drawMainScreen(cursorRow, cursorCol);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) {
            keyPressed(event.key.keysym.sym);
        } else if (event.type == SDL_QUIT) {
            running = false;
        }
        SDL_Delay(eventDelay);
    }
    waitAtPassEnd(passDelay);
}

void runMainLoop() {
    while (running && endSignal() == 0) mainLoopPass();
}

int shutDown() {
    stopSampleLoads();
    TTF_Quit();
    SDL_Quit();
    return 0;
}

int SDL_main(int, char*[]) {
    int status = startUp();
    if (status != startedUp) return status;
    runMainLoop();
    watchForLostDisplay(nullptr); // from here on a lost X server has nothing to recover
    if (int signal = endSignal(); signal != 0) {
        char cause[32];
        std::snprintf(cause, sizeof cause, "Ended by %s", endSignalName(signal));
        recoverUnsavedSong(cause);
        shutDown();
        endBySignal(signal);
    }
    return shutDown();
}
