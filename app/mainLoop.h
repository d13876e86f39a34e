// Start-up, the main loop and shutdown, and the main loop's state.
#pragma once

#include <atomic>
#include <cstdint>

extern bool running;               // main thread: the loop goes on while true
extern std::atomic<bool> redraw;   // set by key presses and by the callback at measure ends,
                                   // cleared by drawMainScreen; relaxed: it only asks for a redraw
extern int cursorRow;              // main thread: track 0..40
extern int cursorCol;              // main thread: column 0..69
extern uint32_t passCounter;       // main thread: passes of the main loop

// The program's entry: start-up, main loop, shutdown. Returns the exit status. Main thread.
int SDL_main(int argc, char* argv[]);
