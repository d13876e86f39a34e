// The window drivers SDL may use, and the words for a window that cannot be opened.
#include "platform/windowDrivers.h"

#include <cstdio>
#include <cstdlib>

#include <SDL.h>

namespace {

// Set by keepToWindowDrivers, read by the failure line. Main thread.
bool chosen = false;

bool unset(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] == '\0';
}

// sdl12-compat reports the 1.2 versions from 1.2.50 on; the classic library stopped at 1.2.15.
bool onSdl2() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    const SDL_version* linked = SDL_Linked_Version();
    return linked->major == 1 && linked->minor == 2 && linked->patch >= 50;
#endif
}

} // namespace

void keepToWindowDrivers() {
#ifndef __EMSCRIPTEN__
    if (!unset("SDL_VIDEODRIVER")) return;
    // SDL 2 takes a list and tries each in turn; SDL 1.2 takes one name and has no other window
    // driver here.
    setenv("SDL_VIDEODRIVER", onSdl2() ? "x11,wayland" : "x11", 1);
    chosen = true;
#endif
}

bool windowDriversChosen() { return chosen; }

void noWindowReason(char* text, std::size_t size) {
    const char* error = SDL_GetError();
    if (!chosen) {
        std::snprintf(text, size, "%s", error);
    } else if (unset("DISPLAY") && (!onSdl2() || unset("WAYLAND_DISPLAY"))) {
        std::snprintf(text, size, "no window can be opened, DISPLAY is not set (SDL: %s)", error);
    } else {
        std::snprintf(text, size, "no window can be opened on the display that DISPLAY names (SDL: %s)", error);
    }
}
