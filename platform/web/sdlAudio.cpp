// SDL_OpenAudio and SDL_PauseAudio for the browser build. On an isolated page, in the build with
// threads, the device is the ring that the page's AudioWorklet plays (web/sound.js), filled by a
// thread of its own from the engine (platform/web/workletRing.cpp). Elsewhere emscripten's SDL
// plays as before; its callback is handed its buffer as the last call left it, where SDL on the
// desktop fills it with silence first, so the wrapper does that. Both run the engine's callback
// on the audio path: the wrapper only clears the buffer, nothing allocates, locks or waits.
#include <cstring>

#include <SDL.h>
#include <emscripten.h>

#include "platform/web/workletRing.h"

// emscripten's own SDL_OpenAudio and SDL_PauseAudio (platform/web/sdlEvents.js), and the
// page's worklet (platform/web/browserPage.js): 1 when it plays from the ring at `ring`; told
// when the ring stays empty after all.
extern "C" int garnoveBrowserOpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained);
extern "C" void garnoveBrowserPauseAudio(int pauseOn);
extern "C" int garnoveBrowserWorkletOpened(WorkletRing* ring, int capacity);
extern "C" void garnoveBrowserWorkletLost();

static SDL_AudioSpec programSpec;   // main thread: written once, before the device runs
static bool throughWorklet = false; // main thread: the page's worklet is the device

// emscripten's SDL audio: the buffer cleared, then the engine's callback.
static void silencedCallback(void* userdata, Uint8* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len)); // signed 16-bit silence
    programSpec.callback(userdata, stream, len);
}

// The ring and its thread, where the page's worklet takes them.
static bool openWorklet(SDL_AudioSpec* desired) {
#ifdef __EMSCRIPTEN_PTHREADS__
    setRingPlays(false); // SDL opens a device paused
    if (garnoveBrowserWorkletOpened(workletRing(), static_cast<int>(ringCapacity)) == 0) return false;
    if (startRingFill(*desired)) return true;
    garnoveBrowserWorkletLost(); // the worklet plays the empty ring's silence; SDL plays the sound
    return false;
#else
    (void)desired;
    return false; // without threads there is no shared memory for the worklet
#endif
}

extern "C" {

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    programSpec = *desired;
    if (openWorklet(desired)) {
        throughWorklet = true;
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
#ifdef __EMSCRIPTEN_PTHREADS__
    if (throughWorklet) {
        setRingPlays(pauseOn == 0);
        return;
    }
#endif
    garnoveBrowserPauseAudio(pauseOn);
}

} // extern "C"
