// Presenting the screen: a copy of what the window shows is kept, and each present compares the
// surface with it row by row and sends a new frame only when a row differs.
#include "screen/present.h"

#include <cstring>
#include <vector>

#include "screen/text.h"

// What the window shows, row by row, for the surface it was taken from.
static std::vector<uint8_t> shown;
static const SDL_Surface* shownSurface = nullptr;
static int shownWidth = 0;
static int shownHeight = 0;
static long framesSent = 0;

long presentedFrames() { return framesSent; }

// Sends every row and remembers them.
static int presentWhole() {
    SDL_Flip(screen);
    ++framesSent;
    const int rowBytes = screen->w * screen->format->BytesPerPixel;
    shown.resize(static_cast<std::size_t>(rowBytes) * screen->h);
    for (int y = 0; y < screen->h; ++y)
        std::memcpy(&shown[static_cast<std::size_t>(y) * rowBytes],
                    static_cast<uint8_t*>(screen->pixels) + y * screen->pitch, rowBytes);
    shownSurface = screen;
    shownWidth = screen->w;
    shownHeight = screen->h;
    return screen->h;
}

int presentScreen() {
    if (screen == nullptr) return 0;
    // A surface that must be locked to be read, or one that is flipped rather than updated, is
    // presented whole every time, as is a surface other than the one shown last.
    if (SDL_MUSTLOCK(screen) || (screen->flags & SDL_DOUBLEBUF) != 0 || screen != shownSurface ||
        screen->w != shownWidth || screen->h != shownHeight)
        return presentWhole();
    // Whole frames, never rows in parts: both SDL 1.2s show a whole frame right, while
    // sdl12-compat was seen to drop rows that an update of a few rectangles sent.
    const int rowBytes = screen->w * screen->format->BytesPerPixel;
    const uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
    int changed = 0;
    for (int y = 0; y < screen->h; ++y) {
        uint8_t* seen = &shown[static_cast<std::size_t>(y) * rowBytes];
        if (std::memcmp(pixels + y * screen->pitch, seen, rowBytes) == 0) continue;
        std::memcpy(seen, pixels + y * screen->pitch, rowBytes);
        ++changed;
    }
    if (changed > 0) {
        SDL_Flip(screen);
        ++framesSent;
    }
    return changed;
}
