// Start-up, the main loop and shutdown, and the main loop's state. SDL_main is startUp, then
// runMainLoop, then shutDown; the three are separate so that tests can drive them in-process.
#pragma once

#include <cstdint>

constexpr int windowWidth = 1000; // pixels
constexpr int windowHeight = 740; // pixels
constexpr int windowDepth = 16;   // bits per pixel
constexpr const char* windowTitle = "G A R N O V E";
constexpr const char* noSoundTitle = "G A R N O V E - no sound"; // while the sound device is lost
constexpr int keyRepeatDelay = 150;                              // ms before a held key repeats
constexpr int keyRepeatInterval = 30;                            // ms between repeats
constexpr uint32_t randomSeed = 65015;
constexpr uint32_t redrawEvery = 10; // passes between the periodic redraws
constexpr int eventDelay = 1;        // ms slept after each event
constexpr int passDelay = 20;        // ms slept at the end of each pass

// A startUp result: the main loop may run. Any other result is the exit status to end with.
constexpr int startedUp = 0;

extern bool running;         // main thread: the loop goes on while true
extern int cursorRow;        // main thread: track 0..40
extern int cursorCol;        // main thread: column 0..69
extern uint32_t passCounter; // main thread: passes of the main loop

// Brings the system up in its fixed order. Returns startedUp, or the exit status after a
// failure whose line is already printed: 1 (SDL, SDL_ttf, the font or the video mode), -1 (the
// drum sample, after the message box). The audio device's failure exits from inside
// openAudio. An early exit shuts nothing down here; the process entry shuts SDL down as the
// process ends. Main thread.
int startUp();

// One pass of the main loop: count, watch the sound device (the title says " - no sound"
// while it is lost), switch over to a song whose load has ended and swap in the sample loads
// that have ended, redraw when due or requested, drain the events (one key command per key
// press, each after the loads that have ended by then are taken in), sleep. Does not test `running`. Main thread.
void mainLoopPass();

// Runs passes while `running` is true and no signal asked the run to end. Main thread.
void runMainLoop();

// Stops the sample loads still running, then TTF_Quit, then SDL_Quit; returns the exit status
// 0. Main thread.
int shutDown();

// The program's entry: start-up, main loop, shutdown. The arguments are not read. Returns the
// exit status. After SIGHUP, SIGTERM or SIGINT it writes the recovery file of an unsaved song,
// shuts down and ends by that signal. Main thread. C linkage, as SDL's entry layers declare it
// where they have one.
extern "C" int SDL_main(int argc, char* argv[]);
