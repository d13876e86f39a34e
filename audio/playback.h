// Playback: the audio device, the callback, the sequencer's premix and the engine state.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t mainLoopBytes = 1411200; // the longest measure: tempo 15

extern std::atomic<bool> seqMode;          // true: sequencer mode; false: performance mode
extern std::atomic<bool> playing;          // the sequencer runs; written last (release) by a start
extern std::atomic<uint32_t> loopPos;      // bytes into the current measure
extern std::atomic<int32_t> measure;       // performance mode's measure counter; low 2 bits = quarter
extern std::atomic<uint32_t> totalMeasure; // the sequencer step that is playing
extern uint8_t mainLoop[mainLoopBytes];    // the premixed measure of sequencer mode

// Opens the device: 44100 Hz, S16LSB, stereo, 8192 frames. On failure prints
// "AudioMixer, Unable to open audio: ..." to standard error and exits with status 1. Main thread.
void openAudio();

// audio thread: real-time safe. SDL calls it with the audio lock held.
void callback(void* userdata, uint8_t* stream, int len);
// Premixes step totalMeasure into mainLoop. Audio thread, or main thread under the audio lock.
void remixLoops();
