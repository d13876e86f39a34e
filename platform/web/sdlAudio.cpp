// SDL_OpenAudio for the browser build: the browser's SDL hands the callback its buffer as the
// last call left it, where SDL on the desktop fills it with silence first; this does that. The
// wrapper runs on the audio path: it only clears the buffer, nothing allocates, locks or waits.
#include <cstring>

#include <SDL.h>

// emscripten's own SDL_OpenAudio (platform/web/sdlEvents.js).
extern "C" int garnoveBrowserOpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained);

static SDL_AudioSpec programSpec; // main thread: written once, before the device runs

static void silencedCallback(void* userdata, Uint8* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len)); // signed 16-bit silence
    programSpec.callback(userdata, stream, len);
}

extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    programSpec = *desired;
    SDL_AudioSpec spec = *desired;
    spec.callback = silencedCallback;
    int status = garnoveBrowserOpenAudio(&spec, obtained);
    if (obtained != nullptr && status == 0) obtained->callback = desired->callback;
    return status;
}
