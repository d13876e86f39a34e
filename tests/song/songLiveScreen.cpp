// The main screen for songLive.cpp, kept apart from the transport's header.
#include "screen/mainScreen.h"

void drawWholeScreen(int cursorRow, int cursorCol) { drawMainScreen(cursorRow, cursorCol); }
