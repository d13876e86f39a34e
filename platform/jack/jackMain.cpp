// garnove-jack's process entry: the instrument of garnove, its sound on a JACK client. The
// client is opened first (no server: one line and status 1); then the instrument's own entry
// runs, with a main loop that wakes for input instead of sleeping out its pass.
#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include <SDL.h>
#include <SDL_syswm.h>

#include "audio/device.h"
#include "platform/jack/jackAudio.h"
#include "platform/jack/jackMidi.h"
#include "platform/jack/midiCommands.h"
#include "platform/passEnd.h"
#include "platform/jack/linkSession.h"

// The X connection the window's events come in on, or -1 (no X11 window).
static int xConnection() {
    static int fd = -2;
    if (fd != -2) return fd;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    fd = -1;
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) fd = ConnectionNumber(info.info.x11.display);
    return fd;
}

// The MIDI commands that wait for the main thread, each as its key would run.
static void runMidiCommands() {
    clearMidiWake();
    MidiAction action;
    while (takeMidiCommand(action)) runMidiCommand(action);
}

// The end of a pass: up to `milliseconds`, or until the X server sends something or MIDI
// brings a command, so that either is acted on as it comes. Events SDL has already taken from
// the connection end the wait at once.
static void waitForInput(uint32_t milliseconds) {
    serviceJack();
    startMidiActions(); // the instrument is up: the first pass has begun
    runMidiCommands();
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0) return;
    pollfd p[2] = {{xConnection(), POLLIN, 0}, {midiWakeFd(), POLLIN, 0}};
    if (p[0].fd < 0 && p[1].fd < 0) {
        SDL_Delay(milliseconds);
        return;
    }
    // A negative descriptor is left out of the wait.
    if (poll(p, 2, static_cast<int>(milliseconds)) > 0 && (p[1].revents & POLLIN)) runMidiCommands();
}

int main(int argc, char* argv[]) {
    std::string reason;
    if (!connectJack(reason)) {
        std::fprintf(stderr, "garnove-jack, Unable to connect to JACK: %s\n", reason.c_str());
        return 1;
    }
    // SDL's own audio is never opened; its dummy driver keeps SDL_Init from reaching for a
    // sound server.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The JACK client watches its own server (and says so in the title); SDL's status knows
    // nothing of it.
    leaveAudioDeviceUnwatched();
    waitAtPassEnd = waitForInput;
    startLink(120); // the instrument's start-up tempo; the session's, if it finds one, follows
    int status = SDL_main(argc, argv);
    disconnectJack();
    stopLink();
    // As the desktop entry: a start-up failure returns with SDL still up.
    if (status != 0) SDL_Quit();
    return status;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The AddressSanitizer build's leak check at exit, as in the desktop entry: the font is kept for
// the whole run on purpose, and libX11 keeps a few strings of its own until the process ends, as
// PipeWire's libjack does its client's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:TTF_OpenFontIndexRW\nleak:libX11.so\nleak:libjack.so\n";
}
#endif
#endif
