// SDL_PollEvent and SDL_EnableKeyRepeat for the browser build, in place of emscripten's: the
// same event queue, with the desktop's key codes and key repeat. Main thread only.
#include <SDL.h>
#include <emscripten.h>

#include "platform/web/browserKeys.h"

// The browser's SDL event queue (platform/web/sdlEvents.js).
extern "C" int garnoveBrowserPollEvent(SDL_Event* event);

static KeyRepeat keyRepeat{0, 0, false, 0, 0};

extern "C" {

int SDL_EnableKeyRepeat(int delay, int interval) {
    if (delay < 0 || interval < 0) return -1;
    keyRepeat.delay = delay;
    keyRepeat.interval = interval;
    return 0;
}

int SDL_PollEvent(SDL_Event* event) {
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
        }
        return 1;
    }
    if (!repeatDue(keyRepeat, SDL_GetTicks())) return 0;
    *e = SDL_Event{};
    e->type = SDL_KEYDOWN;
    e->key.state = SDL_PRESSED;
    e->key.keysym.sym = static_cast<SDL_Keycode>(keyRepeat.key);
    return 1;
}

// The page calls this when the canvas loses the focus: the keys held then are released where
// the program cannot see it, so none of them may go on repeating.
EMSCRIPTEN_KEEPALIVE void garnoveBrowserKeysReleased() { keyRepeat.held = false; }

} // extern "C"
