// The process entry. SDL 1.2 does not rename main on this platform, so this calls SDL_main,
// whose result is the exit status, and, as SDL's own entry layer does elsewhere, shuts SDL down
// when the process ends, however it ends (a start-up failure returns or exits with SDL still
// up). The browser build enters here too.
#include <cstdlib>

#include <SDL.h>

#include "app/instrument.h"

// sdl12-compat unloads SDL 2 as the process ends: were the audio thread still running then,
// the process would crash on its way out. SDL_Quit stops that thread first; after a normal
// shutdown it has nothing left to do.
static void quitSdl() { SDL_Quit(); }

int main(int argc, char* argv[]) {
    std::atexit(quitSdl);
    return SDL_main(argc, argv);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// In the AddressSanitizer build the leak check runs at exit, also where the program is started
// with an environment of its own (end-to-end and package runs). The font is kept for the whole
// run on purpose; libX11 keeps a few strings of its own until the process ends, and so does
// libpulse under SDL's pulse driver (a record its connection never frees).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:TTF_OpenFontIndexRW\nleak:libX11.so\nleak:libpulse.so\n";
}
#endif
#endif
