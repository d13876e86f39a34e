// Presenting the screen: the window is sent a new frame only when a pixel row differs from what
// it shows.
#pragma once

#include <SDL.h>

// Shows `screen` in the window as SDL_Flip(screen) does, when anything changed since the last
// call: the first call, any after the surface was replaced, and any that finds a changed row send
// the whole frame; a call that finds nothing changed sends nothing. Returns how many pixel rows
// changed (the surface's height when it was sent whole unseen). Main thread.
int presentScreen();

// How many frames presentScreen has sent the window so far. Main thread.
long presentedFrames();
