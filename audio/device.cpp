// Opening the audio device, once at start-up.
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "audio/playback.h"
#include "song/deviceFormat.h"

void openAudio() {
    SDL_AudioSpec desired{};
    desired.freq = deviceRate;
    desired.format = AUDIO_S16LSB;
    desired.channels = deviceChannels;
    desired.samples = deviceBufferFrames;
    desired.callback = callback;
    desired.userdata = nullptr;
    // Every buffer of the engine is in this one format, so the callback must be handed it
    // whatever the device plays: without an obtained spec SDL converts to it (rate, sample
    // format, channels) where the device runs otherwise. Only the buffer size may differ from
    // the one asked for (the classic SDL 1.2's pulse driver grants half), and the callback takes
    // any size. Given an obtained spec the classic SDL 1.2 would instead pass on, unconverted,
    // whatever format the device chose, where sdl12-compat converts anyway.
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}
