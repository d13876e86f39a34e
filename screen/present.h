// Presenting the screen: only the pixel rows that differ from what was shown last are uploaded
// to the window.
#pragma once

#include <SDL.h>

// Shows `screen` in the window: the same picture SDL_Flip(screen) gives, with only the rows that
// changed since the last call sent to the display. The first call, any after the surface was
// replaced, and every call on sdl12-compat send everything. Returns how many pixel rows were
// sent. Main thread.
int presentScreen();
