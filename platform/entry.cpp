// The process entry. SDL 1.2 does not rename main on this platform, so this calls SDL_main,
// whose result is the exit status.
#include "app/instrument.h"

int main(int argc, char* argv[]) { return SDL_main(argc, argv); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// In the AddressSanitizer build the leak check runs at exit, also where the program is started
// with an environment of its own (end-to-end and package runs). The font is kept for the whole
// run on purpose, and libX11 keeps a few strings of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:TTF_OpenFontIndexRW\nleak:libX11.so\n";
}
#endif
#endif
