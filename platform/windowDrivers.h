// Which of SDL's video drivers may open the instrument's window. Left to itself, SDL 1.2 falls
// back to a text-mode driver (aalib, caca) where no X server answers, and sdl12-compat to SDL 2's
// offscreen driver, which plays with no window at all: neither can take a key. Unless the user
// names a driver in SDL_VIDEODRIVER (dummy, say, which then wins), only the desktop's window
// systems are tried, so that without one start-up ends with its failure line.
#pragma once

#include <cstddef>

// Names the window drivers in SDL_VIDEODRIVER when the user left it unset or empty: x11 on the
// classic SDL 1.2, x11 then wayland on sdl12-compat (SDL 2 underneath), in SDL's own order.
// The browser build has one driver and is left alone. Main thread, before SDL_Init: it writes
// the environment, which no other thread may read meanwhile.
void keepToWindowDrivers();

// Whether keepToWindowDrivers chose the drivers (the user named none). Main thread.
bool windowDriversChosen();

// The reason for the start-up failure line when the video subsystem or the window could not be
// set up: SDL's error text, and when the drivers were chosen here, in words what is missing (no
// DISPLAY, or none that answers). Writes at most `size` bytes to `text`. Main thread.
void noWindowReason(char* text, std::size_t size);
