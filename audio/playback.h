// Playback: the audio device, the callback, the sequencer's premix and the engine state.
#pragma once

#include <atomic>
#include <cstdint>

#include "song/song.h"

// Marks a function that must never allocate, lock, wait or do I/O. Under clang it is the
// nonblocking attribute, which RealtimeSanitizer (-fsanitize=realtime) checks at run time and
// -Wfunction-effects checks against every call at compile time; other compilers see nothing.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define GARNOVE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef GARNOVE_NONBLOCKING
#define GARNOVE_NONBLOCKING
#endif

constexpr uint32_t mainLoopBytes = 1411200; // the longest measure: tempo 15

// Engine state. The main thread writes seqMode without the lock (release; the callback reads
// it with acquire, so a mode switched on mid-call brings the premix made before it); everything
// else it writes under the audio lock, except in a start at a step, which the callback does not
// see before `playing` is stored (release) as its last write, and the premix of a stop, made
// after the lock while the callback cannot read mainLoop. The callback reads `playing` with
// acquire.
// The callback advances loopPos, measure and totalMeasure; the screen reads them freely.
extern std::atomic<bool> seqMode;          // true: sequencer mode; false: performance mode
extern std::atomic<bool> playing;          // the sequencer runs; always false in performance mode
extern std::atomic<uint32_t> loopPos;      // bytes into the current measure
extern std::atomic<int32_t> measure;       // performance mode's measure counter; low 2 bits = quarter
extern std::atomic<uint32_t> totalMeasure; // the sequencer step that is playing; no upper bound
// The premixed measure of sequencer mode. Written by the premix: on the audio thread, or on the
// main thread while the sequencer is stopped.
extern uint8_t mainLoop[mainLoopBytes];
// The bytes of mainLoop that the last premix filled: the measure length at its tempo. Stored
// by the premix; the callback reads it.
extern std::atomic<uint32_t> mainLoopLen;
// The redraw request: set by key presses and by the callback at measure ends, cleared by the
// main screen's redraw; relaxed: it only asks for a redraw.
extern std::atomic<bool> redraw;

// The pattern byte that a step reads: the pattern holds 1024 steps, and a step beyond them
// plays the pattern again from step 0 (1024 is a multiple of 4, so the quarters stay aligned).
// Any thread.
inline int patternIndex(uint32_t step) { return static_cast<int>(step % patternSteps); }

// Opens the device: 44100 Hz, S16LSB, stereo, 8192 frames. On failure prints
// "AudioMixer, Unable to open audio: ..." to standard error and exits with status 1. Defined
// in audio/device.cpp, away from the real-time code. Main thread.
void openAudio();

// audio thread: real-time safe. SDL calls it with the audio lock held and a silent stream.
void callback(void* userdata, uint8_t* stream, int len) GARNOVE_NONBLOCKING;
// Premixes step totalMeasure into mainLoop. Real-time safe: on the audio thread from the
// callback, or on the main thread under the audio lock or while the sequencer is stopped.
void remixLoops();
