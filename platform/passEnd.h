// How the main loop waits at the end of each pass: a seam the process entry may set before the
// instrument starts; and the key press the instrument offers to what its entry runs there.
#pragma once

#include <cstdint>

// Waits at a pass's end for up to `milliseconds`: SDL_Delay. garnove-jack wakes early for input
// and serves its client there. Main thread.
extern void (*waitAtPassEnd)(uint32_t milliseconds);
// Runs `key` (an SDLKey) as a key press of the main loop does; null until the instrument has
// started up, so that what waitAtPassEnd runs can stand for a key. Main thread.
extern void (*pressKey)(int key);

// The instrument's entry (app/instrument.cpp), as SDL's entry layers declare it: C linkage.
extern "C" int SDL_main(int argc, char* argv[]);
