// The main loop's wait at a pass's end.
#include "platform/passEnd.h"

#include <SDL.h>

void (*waitAtPassEnd)(uint32_t) = SDL_Delay;
