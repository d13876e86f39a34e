// A modal message box with one OK button, drawn inside the program's window: this platform has
// no system box that an SDL 1.2 program could call.
#pragma once

#include <SDL.h>

// Where the parts of a box for `title` and `text` lie on `screen`: centred, wide enough for
// both texts (up to the screen's width).
struct MessageBoxLayout {
    SDL_Rect frame;    // the whole box, border included
    SDL_Rect titleBar; // the title on the bar
    SDL_Rect body;     // the text
    SDL_Rect button;   // the OK button
};
MessageBoxLayout messageBoxLayout(const char* title, const char* text); // main thread

// Paints the box onto `screen` without presenting it. Without `font` the box is drawn without
// its texts. Main thread.
void drawMessageBox(const char* title, const char* text);

// Shows the box and waits until the user confirms with Return, Space or Escape, clicks OK with
// the left mouse button, or closes the window; other events are dropped. The window's contents under the box are put back
// afterwards. Without a video subsystem no event can ever arrive: the title and text then go
// to standard error as one line and the call returns at once. Main thread.
void showMessageBox(const char* title, const char* text);
