// The process entry. SDL 1.2 does not rename main on this platform, so this calls SDL_main,
// whose result is the exit status. The browser build enters here too.
#include <SDL.h>

#include "app/instrument.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/browserRun.h"
#endif

int main(int argc, char* argv[]) {
#ifdef __EMSCRIPTEN__
    // A page has no process to end: after Escape the instrument starts again as it starts at
    // first, the song that was in memory kept as a file. A start-up failure ends the run.
    for (;;) {
        int status = SDL_main(argc, argv);
        if (status != 0) {
            tellPageStopped(status);
            return status;
        }
        keepStoppedSong();
    }
#endif
    int status = SDL_main(argc, argv);
    // A start-up failure returns with SDL still up, perhaps with the audio thread running.
    // sdl12-compat unloads SDL 2 as the process ends, so a thread still running then would
    // crash the process on its way out: SDL_Quit stops it first. A normal shutdown (status 0)
    // has shut SDL down already. (Not from atexit: X's I/O error handler calls exit from inside
    // SDL_Quit, which would enter it again.)
    if (status != 0) SDL_Quit();
    return status;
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
