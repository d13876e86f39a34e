// The main loop's wait at a pass's end, and its key press.
#include "platform/passEnd.h"

#include <SDL.h>

void (*waitAtPassEnd)(uint32_t) = SDL_Delay;
void (*pressKey)(int) = nullptr;
