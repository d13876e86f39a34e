// Text cells and palette: every text is rendered anew, blitted and freed; nothing is cached.
#include "screen/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "song/regularFile.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;

// Entries 24..39 are the row rulers: 24 + (row parity) + 2 x slot + 8 x on.
const ColourPair palette[paletteSize] = {
    {0xFF0000, 0x00FF00}, //  0 status "measure"; every index outside 0..39
    {0x00FF00, 0x0000FF}, //  1
    {0x0000FF, 0xFF0000}, //  2 status "tempo"
    {0xFFFF00, 0xFF00FF}, //  3
    {0x00FFFF, 0xFFFF00}, //  4 "Drum Channel"
    {0xFF00FF, 0xFFFF00}, //  5
    {0x00FF00, 0xFF00FF}, //  6
    {0xFFFFFF, 0x000000}, //  7 header; blanking of the prompt row
    {0xFF0000, 0xFF00FF}, //  8
    {0x00FF00, 0xFFFF00}, //  9 status "Kick"
    {0x0000FF, 0xFFFF00}, // 10 prompt label
    {0xFFFF00, 0xFF00FF}, // 11 prompt field
    {0x00FFFF, 0x000000}, // 12
    {0xFF00FF, 0x00FF00}, // 13 status "file", playhead, typed prompt text
    {0x00FF00, 0x0000FF}, // 14
    {0xFFFFFF, 0xFF0000}, // 15 status "Seq" and "Mode"; the cursor
    {0x666666, 0xFFFFFF}, // 16
    {0x666666, 0x000000}, // 17
    {0x000000, 0xAAAAAA}, // 18
    {0x000000, 0xFFFFFF}, // 19
    {0xAAAAAA, 0x000000}, // 20
    {0xAAAAAA, 0x666666}, // 21
    {0xFFFFFF, 0x666666}, // 22
    {0xFFFFFF, 0xAAAAAA}, // 23
    {0xCCCCCC, 0x000000}, // 24 ruler: even row, slot 0, off
    {0x00CCCC, 0x000000}, // 25
    {0xCCCCCC, 0x440000}, // 26
    {0x00CCCC, 0x440000}, // 27
    {0xCCCCCC, 0x004400}, // 28
    {0x00CCCC, 0x004400}, // 29
    {0xCCCCCC, 0x000044}, // 30
    {0x00CCCC, 0x000044}, // 31
    {0xFFFFFF, 0x443333}, // 32 ruler: even row, slot 0, on
    {0x00FFFF, 0x443333}, // 33
    {0xFFFFFF, 0x660000}, // 34
    {0x00FFFF, 0x660000}, // 35
    {0xFFFFFF, 0x006600}, // 36
    {0x00FFFF, 0x006600}, // 37
    {0xFFFFFF, 0x000066}, // 38
    {0x00FFFF, 0x000066}, // 39
};

bool openFont() {
    // A regular file only, so that a FIFO in its place cannot hold start-up.
    const int fd = openRegularFile("fixedsys.ttf");
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        TTF_SetError("%s", errno == EINVAL ? "not a regular file" : std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    // The stream closes the file, and the font the stream, when either is done with it.
    SDL_RWops* stream = SDL_RWFromFP(file, 1);
    if (stream == nullptr) {
        std::fclose(file);
        return false;
    }
    font = TTF_OpenFontRW(stream, 1, fontPointSize);
    return font != nullptr;
}

static SDL_Color toColor(uint32_t rgb) {
    SDL_Color c;
    c.r = static_cast<Uint8>(rgb >> 16);
    c.g = static_cast<Uint8>(rgb >> 8);
    c.b = static_cast<Uint8>(rgb);
    c.unused = 0;
    return c;
}

void drawText(SDL_Surface* target, const char* text, int colour, int column, int row) {
    if (colour < 0 || colour >= paletteSize) colour = 0;
    if (font == nullptr) return; // start-up went on without the font: the screen stays blank
    SDL_Rect at;
    at.x = static_cast<Sint16>(screenMargin + cellWidth * column);
    at.y = static_cast<Sint16>(screenMargin + cellHeight * row);
    at.w = 0;
    at.h = 0;
    SDL_Surface* rendered = TTF_RenderText_Shaded(font, text, toColor(palette[colour].foreground),
                                                  toColor(palette[colour].background));
    if (rendered == nullptr) return; // an empty text renders nothing
    SDL_BlitSurface(rendered, nullptr, target, &at);
    SDL_FreeSurface(rendered);
}
