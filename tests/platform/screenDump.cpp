// The desktop side of the browser lane: starts the instrument in a working folder with SDL's
// dummy drivers, plays a list of keys through its main loop and writes the screen it then shows
// (1000 x 740 RGB565, little-endian, row by row) for web/test/ to compare with the page's.
// Usage: webScreenDump FOLDER OUT [KEY...], a KEY being one character or RET, ESC, F1..F4.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "app/instrument.h"
#include "screen/mainScreen.h"
#include "screen/text.h"

static SDLKey keyNamed(const std::string& name) {
    if (name == "RET") return SDLK_RETURN;
    if (name == "ESC") return SDLK_ESCAPE;
    if (name.size() == 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '4')
        return static_cast<SDLKey>(SDLK_F1 + (name[1] - '1'));
    return name.size() == 1 ? static_cast<SDLKey>(name[0]) : SDLK_UNKNOWN;
}

int main(int argc, char* argv[]) {
    if (argc < 3 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: webScreenDump FOLDER OUT [KEY...]\n");
        return 1;
    }
    std::vector<SDLKey> keys;
    for (int i = 3; i < argc; ++i) {
        keys.push_back(keyNamed(argv[i]));
        if (keys.back() == SDLK_UNKNOWN) {
            std::fprintf(stderr, "unknown key %s\n", argv[i]);
            return 1;
        }
    }
    if (startUp() != startedUp) return 1;
    // The dummy driver draws SDL's own pointer into the surface, and hiding it puts back the
    // pixels it covered when it was drawn: hidden before anything else is drawn, it leaves none.
    SDL_ShowCursor(SDL_DISABLE);
    // One key every 50 ms, as a person types: a prompt takes every key queued behind its
    // Return, so keys pushed all at once would all go to the first prompt.
    std::atomic<bool> typed{false};
    std::thread typist([&] {
        for (SDLKey key : keys) {
            SDL_Delay(50);
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.state = SDL_PRESSED;
            event.key.keysym.sym = key;
            SDL_PushEvent(&event);
        }
        SDL_Delay(50);
        typed = true;
    });
    while (!typed) mainLoopPass();
    typist.join();
    mainLoopPass();
    drawMainScreen(cursorRow, cursorCol);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    SDL_LockSurface(screen);
    for (int y = 0; y < screen->h; ++y)
        std::fwrite(static_cast<Uint8*>(screen->pixels) + y * screen->pitch, 2, screen->w, out);
    SDL_UnlockSurface(screen);
    bool written = std::fclose(out) == 0;
    shutDown();
    return written ? 0 : 1;
}
