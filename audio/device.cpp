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
    // Every buffer of the engine is in this format, so the callback must be handed it. Without
    // a spec for granted values both SDL 1.2s promise that, converting where the device
    // differs; the classic one, given such a spec, passes a format the device chose on
    // unconverted. Only the buffer size may still differ (the classic library's pulse driver
    // asks for 4096 frames at a time); the callback takes any size.
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
}
