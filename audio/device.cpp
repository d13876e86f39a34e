// Opening the audio device, once at start-up.
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "audio/playback.h"

void openAudio() {
    SDL_AudioSpec desired{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = 8192;
    desired.callback = callback;
    desired.userdata = nullptr;
    // Every buffer of the engine is in this one format, so the callback must be handed it
    // whatever the device plays: without an obtained spec SDL converts to it (rate, sample
    // format, channels) where the device runs otherwise. Only the buffer size may differ from
    // the one asked for (SDL's pulse driver grants half), and the callback takes any size.
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}
