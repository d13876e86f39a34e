// The SDL sound device after start-up: noticing that it is gone and opening it again, from the
// main loop. The engine does not stop meanwhile: it waits where it is for the next callback.
#pragma once

#include <cstdint>

constexpr uint32_t reopenInterval = 2000; // ms between attempts to open a lost device

enum class DeviceChange { none, lost, back };

// Once a main-loop pass, `now` being SDL_GetTicks. A device that SDL reports stopped (its audio
// thread ended on a lost stream: a server that crashed or was restarted) is lost; a paused one,
// or one on a suspended sink, which only waits, is not. A lost device is closed, one line
// "AudioMixer, sound device lost: ..." goes to standard error, and from then on every
// reopenInterval ms an attempt opens it again in the same format, unpaused, so that the
// callback plays on from where the engine is. Returns lost on the pass that found it gone and
// back on the pass that opened it. Does nothing before openAudio succeeded, nor in the browser
// build. Main thread.
DeviceChange watchAudioDevice(uint32_t now);

// Leaves the device unwatched: for a program whose SDL_OpenAudio opens a device of its own
// that notices its own loss (garnove-jack's JACK client), where SDL's status says nothing.
// watchAudioDevice then does nothing. Main thread, before start-up.
void leaveAudioDeviceUnwatched();

// Whether the device is lost now. Main thread.
bool audioDeviceLost();
