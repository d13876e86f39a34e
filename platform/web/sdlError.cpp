// SDL's error text for the browser build, in place of emscripten's, which keeps none (its
// SDL_GetError always says "unknown SDL-emscripten error"): the reasons the program prints at a
// failed start-up, and the page shows, are then the desktop's. Main thread only.
#include <cstdarg>
#include <cstdio>

#include <SDL.h>

static char errorText[512]; // the last error set; empty after SDL_ClearError

extern "C" {

void SDL_SetError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(errorText, sizeof errorText, fmt, args);
    va_end(args);
}

const char* SDL_GetError() { return errorText; }

void SDL_ClearError() { errorText[0] = '\0'; }

} // extern "C"
