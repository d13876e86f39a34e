// SDL_OpenAudio and SDL_PauseAudio for the browser build. Where the page plays through its
// AudioWorklet (web/sound.js) the device is the page's ring: the page asks for the engine's
// frames block by block through garnoveBrowserFillAudio, on the main thread, between the
// program's sleeps. Elsewhere emscripten's SDL plays as before; its callback is handed its
// buffer as the last call left it, where SDL on the desktop fills it with silence first, so the
// wrapper does that. Both run the engine's callback on the audio path: the wrapper only clears
// the buffer, nothing allocates, locks or waits.
#include <cstring>

#include <SDL.h>
#include <emscripten.h>

// emscripten's own SDL_OpenAudio and SDL_PauseAudio (platform/web/sdlEvents.js), and the
// page's worklet (platform/web/browserPage.js): 1 when it plays.
extern "C" int garnoveBrowserOpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained);
extern "C" void garnoveBrowserPauseAudio(int pauseOn);
extern "C" int garnoveBrowserWorkletOpened();

static SDL_AudioSpec programSpec;   // main thread: written once, before the device runs
static bool throughWorklet = false; // main thread: the page's worklet is the device
static bool workletPlays = false;   // main thread: SDL_PauseAudio(0) since the open

static void silencedCallback(void* userdata, Uint8* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len)); // signed 16-bit silence
    programSpec.callback(userdata, stream, len);
}

extern "C" {

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    programSpec = *desired;
    if (garnoveBrowserWorkletOpened() != 0) {
        throughWorklet = true;
        workletPlays = false; // SDL opens a device paused
        if (obtained != nullptr) *obtained = *desired;
        return 0;
    }
    SDL_AudioSpec spec = *desired;
    spec.callback = silencedCallback;
    int status = garnoveBrowserOpenAudio(&spec, obtained);
    if (obtained != nullptr && status == 0) obtained->callback = desired->callback;
    // emscripten's SDL says nothing of why: no Web Audio, or a context the browser refused.
    if (status != 0) SDL_SetError("the browser gives no audio output (Web Audio)");
    return status;
}

void SDL_PauseAudio(int pauseOn) {
    if (!throughWorklet) {
        garnoveBrowserPauseAudio(pauseOn);
        return;
    }
    workletPlays = pauseOn == 0;
}

// The page's ring asks for the next `len` bytes: 1 with them in `stream`, 0 while paused.
EMSCRIPTEN_KEEPALIVE int garnoveBrowserFillAudio(Uint8* stream, int len) {
    if (!throughWorklet || !workletPlays) return 0;
    silencedCallback(programSpec.userdata, stream, len);
    return 1;
}

} // extern "C"
