// Shaded text over FreeType, drawn exactly as SDL_ttf 2.0 draws it: the browser build's SDL_ttf
// calls stand on it. Plain functions over an opaque font; main thread only.
#pragma once

#include <vector>

#include <SDL.h>

struct FreetypeFont;

// Starts and stops the FreeType library. freetypeInit returns false when it cannot start.
// Every failure leaves its reason in SDL_GetError.
bool freetypeInit();
void freetypeQuit();

// Opens a TrueType font, the file's bytes, at a point size (72 dpi); null when it cannot be read.
FreetypeFont* freetypeOpen(std::vector<unsigned char> file, int pointSize);
void freetypeClose(FreetypeFont* font);

// The line height in pixels: ascent, descent and the baseline row.
int freetypeHeight(const FreetypeFont* font);

// The size of `text` (one byte a character, Latin-1) when rendered. False when a glyph fails.
bool freetypeSize(FreetypeFont* font, const char* text, int* width, int* height);

// `text` on `background` in `foreground`, with 256 levels of coverage in between, as a 32-bit
// surface the caller frees. Null for an empty text or when a glyph fails.
SDL_Surface* freetypeRenderShaded(FreetypeFont* font, const char* text, SDL_Color foreground, SDL_Color background);
