// Opening the audio device at start-up, and again after it is lost.
#include "audio/device.h"

#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include "audio/playback.h"
#include "song/deviceFormat.h"

namespace {

// Main thread only.
bool opened = false; // openAudio succeeded: from here on the device is watched
bool watched = true; // false: the device watches itself (leaveAudioDeviceUnwatched)
bool lost = false;

#ifndef __EMSCRIPTEN__
uint32_t lastAttempt = 0; // SDL_GetTicks of the loss or the last attempt to open

// sdl12-compat's SDL_GetAudioStatus says only whether the program opened the device; SDL 2
// underneath knows that it stopped, for the device SDL_OpenAudio opens there (number 1).
using DeviceStatus = int (*)(uint32_t device);
DeviceStatus sdl2DeviceStatus = nullptr; // set by openAudio on sdl12-compat
constexpr uint32_t sdl2LegacyDevice = 1;

bool deviceStopped() {
    if (SDL_GetAudioStatus() == SDL_AUDIO_STOPPED) return true;
    return sdl2DeviceStatus != nullptr && sdl2DeviceStatus(sdl2LegacyDevice) == SDL_AUDIO_STOPPED;
}

void findSdl2Status() {
    // Only an SDL 2 that is already there (under sdl12-compat): never loaded for this.
    if (void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        sdl2DeviceStatus = reinterpret_cast<DeviceStatus>(dlsym(sdl2, "SDL_GetAudioDeviceStatus"));
        dlclose(sdl2); // sdl12-compat keeps it loaded
    }
}
#endif

// Every buffer of the engine is in this one format, so the callback must be handed it
// whatever the device plays: without an obtained spec SDL converts to it (rate, sample
// format, channels) where the device runs otherwise. Only the buffer size may differ from
// the one asked for (the classic SDL 1.2's pulse driver grants half), and the callback takes
// any size. Given an obtained spec the classic SDL 1.2 would instead pass on, unconverted,
// whatever format the device chose, where sdl12-compat converts anyway.
int openDevice() {
    SDL_AudioSpec desired{};
    desired.freq = deviceRate;
    desired.format = AUDIO_S16LSB;
    desired.channels = deviceChannels;
    desired.samples = deviceBufferFrames;
    desired.callback = callback;
    desired.userdata = nullptr;
    return SDL_OpenAudio(&desired, nullptr);
}

} // namespace

void openAudio() {
    if (openDevice() < 0) {
        std::fprintf(stderr, "AudioMixer, Unable to open audio: %s\n", SDL_GetError());
        std::exit(1);
    }
    opened = true;
#ifndef __EMSCRIPTEN__
    findSdl2Status();
#endif
}

DeviceChange watchAudioDevice(uint32_t now) {
#ifdef __EMSCRIPTEN__
    (void)now;
    return DeviceChange::none;
#else
    if (!opened || !watched) return DeviceChange::none;
    if (!lost) {
        if (!deviceStopped()) return DeviceChange::none;
        // The device plays no more; closing releases what is left of the stream, and the
        // driver goes with the subsystem.
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        lost = true;
        lastAttempt = now;
        std::fprintf(stderr,
                     "AudioMixer, sound device lost: SDL stopped playing (the sound server or device went away); "
                     "opening it again every %u s\n",
                     static_cast<unsigned>(reopenInterval / 1000));
        std::fflush(stderr);
        return DeviceChange::lost;
    }
    if (now - lastAttempt < reopenInterval) return DeviceChange::none;
    lastAttempt = now;
    // The driver starts afresh each time: one that lost its server holds a dead connection, and
    // the classic SDL 1.2 counts its audio as started even when it found no device.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0 || openDevice() < 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return DeviceChange::none;
    }
    findSdl2Status();
    SDL_PauseAudio(0);
    lost = false;
    return DeviceChange::back;
#endif
}

void leaveAudioDeviceUnwatched() { watched = false; }

bool audioDeviceLost() { return lost; }
