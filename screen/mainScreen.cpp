// The main screen. Placeholder: not built yet.
#include "screen/mainScreen.h"

#include "app/mainLoop.h"

void drawMainScreen(int, int) { redraw.store(false); } // not built yet
