// Coloured text in a grid of character cells: the only drawing the system does.
// A cell (column, row) has its top-left pixel at (10 + 8 column, 10 + 15 row); the font's
// glyphs advance 8 pixels, so a string fills consecutive cells.
#pragma once

#include <cstdint>

#include <SDL.h>
#include <SDL_ttf.h>

constexpr int paletteSize = 40;
constexpr int cellWidth = 8;   // pixels
constexpr int cellHeight = 15; // pixels
constexpr int screenMargin = 10;
constexpr int fontPointSize = 14;

struct ColourPair {
    uint32_t foreground; // 0xRRGGBB
    uint32_t background; // 0xRRGGBB
};

extern SDL_Surface* screen; // main thread: the 1000 x 740, 16-bit video surface
extern TTF_Font* font;      // main thread: "fixedsys.ttf" at point size 14
extern const ColourPair palette[paletteSize];

// Opens "fixedsys.ttf" at size 14 into `font`; returns false when it cannot. Main thread.
bool openFont();

// Draws `text` with its first character in cell (column, row) in colour index `colour`
// (outside 0..39: entry 0), covering its cells with the background colour. An empty text, or
// no font, draws nothing. Does not present the surface. A text drawn before in the same colour
// and target format is blitted from its kept rendering, pixel for pixel what rendering it anew
// gives. Main thread.
void drawText(SDL_Surface* target, const char* text, int colour, int column, int row);

// Main thread. True (the default): drawText keeps renderings. False: it renders every text anew,
// as the tests' reference drawing does.
extern bool keepRenderedTexts;
// Frees every kept rendering (the font they came from is about to go). Main thread.
void forgetRenderedTexts();

// Frames: a redraw that paints the whole screen can first be recorded, without drawing, and be
// left out when it would draw exactly the calls of the last frame drawn (nothing else having
// drawn since), which changes no pixel. Main thread.
//
// From here on drawText only records its calls.
void beginFrame();
// Ends the recording. True when the recorded calls repeat the last frame drawn and nothing was
// drawn since: the frame may be skipped.
bool frameRepeatsTheLast();
// Draws the recorded calls, in their order, and keeps them as the last frame drawn. False, and
// nothing drawn, when the frame was too long for the record: the caller draws it itself.
bool drawRecordedFrame();
// The screen was drawn on by other means than drawText (a fill, a copy): the next frame is
// drawn in full.
void forgetDrawnFrame();
