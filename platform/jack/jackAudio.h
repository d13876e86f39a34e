// The instrument's sound on a JACK server: the client, its two output ports, the process
// callback that runs the engine's own callback, the audio lock it shares with the main thread,
// and the reconnection after the server went away. garnove-jack links this in place of SDL's
// audio device: it defines SDL_OpenAudio, SDL_PauseAudio, SDL_LockAudio, SDL_UnlockAudio and
// SDL_CloseAudio, so the engine and the application code stay the desktop program's.
//
// The contract with the server, cycle by cycle:
// - Main thread: connectJack opens the client (never starting a server), registers
//   `out_left` and `out_right`, and activates it; the engine's SDL_OpenAudio finds it open and
//   SDL_PauseAudio(0) lets the process callback run the engine. Until then it writes silence.
// - Process thread (JACK's, real time): each cycle of n frames takes the audio lock without
//   waiting (audioInside, then a look at mainHolds; when the main thread holds it, the cycle
//   is silent: a rare miss, counted, which the next cycle catches up on, so that the engine
//   stays on the frames the rest of the graph plays), runs the engine's callback
//   for n frames at 44100 Hz (or for what the resampler needs to make n frames at the server's
//   rate), converts the 16-bit samples to float (s / 32768), and notes when the next cycle
//   begins. Nothing in it allocates, locks, logs or waits.
// - Main thread, SDL_LockAudio: waits (sleeping) until the process callback is out and the
//   next cycle is not about to begin, then sets mainHolds; its holds are a few stores.
// - JACK's notification thread: the period change (stored, the title follows on the main
//   thread), the latency request, and the server's shutdown (a flag only).
// - Main thread, each pass of the main loop (serviceJack): the title; after a shutdown the
//   client is closed and a new one tried every 2 s, which plays on from where the engine is.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "song/deviceFormat.h"

constexpr const char* jackClientName = "garnove";
constexpr const char* jackPortNames[2] = {"out_left", "out_right"};
constexpr uint32_t engineRate = deviceRate;         // the engine's frames per second
constexpr int reconnectMilliseconds = 2000;         // between tries while the server is gone
constexpr uint32_t lockGuardMicroseconds = 300;     // the main thread takes the lock no later than
                                                    // this before the next cycle is due
constexpr uint32_t catchUpFrames = 10 * engineRate; // the longest stretch of missed cycles the
                                                    // engine catches up on

// Opens the client and activates it. False with the reason (JACK's status in words) when no
// server can be reached. Main thread.
bool connectJack(std::string& reason);
// Closes the client, once, at the end. Main thread.
void disconnectJack();
// Reconnects after a shutdown (every reconnectMilliseconds) and keeps the window title. Main
// thread, once a pass.
void serviceJack();
// The window title for the current state: "G A R N O V E - JACK 256 frames", or that the
// server is gone. Main thread.
std::string jackTitle();

// What the process callback has seen; any thread, relaxed.
struct JackStats {
    std::atomic<uint32_t> period{0};         // frames; 0 while no server is connected
    std::atomic<uint32_t> rate{0};           // the server's frames per second
    std::atomic<bool> serverGone{false};     // set on shutdown, cleared once reconnected
    std::atomic<uint64_t> cycles{0};         // process cycles run
    std::atomic<uint64_t> missedCycles{0};   // cycles left silent because the main thread held the lock
    std::atomic<uint32_t> cycleFrame{0};     // the server frame the last cycle began on
    std::atomic<uint64_t> caughtUpFrames{0}; // frames of missed cycles the engine moved through unheard
};
extern JackStats jackStats;
