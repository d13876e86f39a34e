// Text cells and palette. Placeholder: drawing is not built yet.
#include "screen/text.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;
const ColourPair palette[paletteSize] = {}; // not built yet

bool openFont() {
    font = TTF_OpenFont("fixedsys.ttf", 14);
    return font != nullptr;
}

void drawText(SDL_Surface*, const char*, int, int, int) {} // not built yet
