// Playback. Placeholder: the callback and premix are not built yet.
#include "audio/playback.h"

#include <cstdio>
#include <cstdlib>

#include <SDL.h>

std::atomic<bool> seqMode{false};
std::atomic<bool> playing{false};
std::atomic<uint32_t> loopPos{0};
std::atomic<int32_t> measure{0};
std::atomic<uint32_t> totalMeasure{0};
uint8_t mainLoop[mainLoopBytes];

void openAudio() {
    SDL_AudioSpec desired{};
    SDL_AudioSpec obtained{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = 8192;
    desired.callback = callback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, &obtained) < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}

void callback(void*, uint8_t*, int) {} // not built yet: leaves the silent stream
void remixLoops() {}                    // not built yet
