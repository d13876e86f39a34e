// SDL_PollEvent, SDL_EnableKeyRepeat and SDL_Delay for the browser build, in place of
// emscripten's: the same event queue, with the desktop's key codes and key repeat, and sleeps
// that a key press ends. Main thread only.
#include <SDL.h>
#include <emscripten.h>

#include "platform/web/browserKeys.h"
#include "platform/web/workletRing.h"

// The browser's SDL event queue (platform/web/sdlEvents.js), and the page's sleep that a key
// press ends (platform/web/browserPage.js).
extern "C" int garnoveBrowserPollEvent(SDL_Event* event);
extern "C" void garnoveBrowserSleep(Uint32 ms);

static KeyRepeat keyRepeat{0, 0, false, 0, 0};
static bool keyHandedOut = false; // a key press went to the program since the last look

// The program handles a key between taking it from the queue and its next look at the queue or
// sleep: what the key changed then reaches the sound at once (platform/web/workletRing.h).
static void keyHandled() {
    if (!keyHandedOut) return;
    keyHandedOut = false;
    ringSoundChanged();
}

extern "C" {

// The main loop and the prompt sleep here between their looks at the queue: a key press ends
// the sleep, so that it is handled as it comes rather than at the next look.
void SDL_Delay(Uint32 ms) {
    keyHandled();
    garnoveBrowserSleep(ms);
}

int SDL_EnableKeyRepeat(int delay, int interval) {
    if (delay < 0 || interval < 0) return -1;
    keyRepeat.delay = delay;
    keyRepeat.interval = interval;
    return 0;
}

int SDL_PollEvent(SDL_Event* event) {
    keyHandled();
    SDL_Event own;
    SDL_Event* e = event != nullptr ? event : &own;
    while (garnoveBrowserPollEvent(e) != 0) {
        if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
            e->key.keysym.sym = static_cast<SDL_Keycode>(desktopKeyCode(e->key.keysym.sym));
            int key = e->key.keysym.sym;
            if (e->type == SDL_KEYUP) {
                keyWentUp(keyRepeat, key);
            } else if (!keyWentDown(keyRepeat, key, SDL_GetTicks())) {
                continue; // the browser's own repeat: the desktop's timing replaces it
            }
            keyHandedOut = e->type == SDL_KEYDOWN;
        }
        return 1;
    }
    if (!repeatDue(keyRepeat, SDL_GetTicks())) return 0;
    *e = SDL_Event{};
    e->type = SDL_KEYDOWN;
    e->key.state = SDL_PRESSED;
    e->key.keysym.sym = static_cast<SDL_Keycode>(keyRepeat.key);
    keyHandedOut = true;
    return 1;
}

// The page calls this when the canvas loses the focus: the keys held then are released where
// the program cannot see it, so none of them may go on repeating.
EMSCRIPTEN_KEEPALIVE void garnoveBrowserKeysReleased() { keyRepeat.held = false; }

} // extern "C"
