// Keyboard commands. Placeholder: only Escape is bound yet.
#include "app/keys.h"

#include "app/mainLoop.h"

uint32_t seqDispWindow = 0;
static uint32_t randomState = 0;

void handleKey(SDLKey key) {
    if (key == SDLK_ESCAPE) running = false; // the rest of the key table is not built yet
}

void seedRandom(uint32_t seed) { randomState = seed; }

int nextRandom() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}
