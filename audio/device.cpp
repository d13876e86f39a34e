// Opening the audio device, once at start-up.
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "audio/playback.h"

void openAudio() {
    SDL_AudioSpec desired{};
    SDL_AudioSpec obtained{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = 8192;
    desired.callback = callback;
    desired.userdata = nullptr;
    // The granted values are not consulted: every buffer of the engine is in this format.
    if (SDL_OpenAudio(&desired, &obtained) < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}
