// A library the process tests preload into the real program to reach what a headless run
// cannot: GARNOVE_SHIM_FAIL names a start-up call to fail (SDL_Init or TTF_Init), and
// GARNOVE_SHIM_EVENTS lists events that the first SDL_PollEvent queues first ("quit", or a
// key symbol's number for a key press), writing "shim: events queued" to standard output when
// it does.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

static bool failing(const char* call) {
    const char* fail = std::getenv("GARNOVE_SHIM_FAIL");
    return fail != nullptr && std::strcmp(fail, call) == 0;
}

template <typename Function> static Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

extern "C" int SDL_Init(Uint32 flags) {
    if (failing("SDL_Init")) {
        SDL_SetError("made to fail by the test shim");
        return -1;
    }
    return real<int (*)(Uint32)>("SDL_Init")(flags);
}

extern "C" int TTF_Init() {
    if (failing("TTF_Init")) {
        SDL_SetError("made to fail by the test shim");
        return -1;
    }
    return real<int (*)()>("TTF_Init")();
}

static void queueScriptedEvents(const char* script) {
    std::string rest = script;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        SDL_Event event{};
        if (item == "quit") {
            event.type = SDL_QUIT;
        } else {
            event.type = SDL_KEYDOWN;
            event.key.state = SDL_PRESSED;
            event.key.keysym.sym = static_cast<SDLKey>(std::atoi(item.c_str()));
        }
        SDL_PushEvent(&event);
    }
    std::printf("shim: events queued\n");
    std::fflush(stdout);
}

extern "C" int SDL_PollEvent(SDL_Event* event) {
    static bool queued = false;
    const char* script = std::getenv("GARNOVE_SHIM_EVENTS");
    if (!queued && script != nullptr) {
        queued = true;
        queueScriptedEvents(script);
    }
    return real<int (*)(SDL_Event*)>("SDL_PollEvent")(event);
}
