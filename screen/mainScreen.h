// The main screen: status rows, header, track table and the window of 64 pattern steps.
#pragma once

// Clears `redraw`, paints the whole screen from the shared state and presents it. Main thread.
void drawMainScreen(int cursorRow, int cursorCol);
