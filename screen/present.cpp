// Row-wise presentation of the screen: a copy of what the window shows is kept, and each
// present compares the surface with it row by row and uploads the runs of rows that differ.
#include "screen/present.h"

#include <cstring>
#include <vector>

#include "screen/text.h"

// What the window shows, row by row, for the surface it was taken from.
static std::vector<uint8_t> shown;
static const SDL_Surface* shownSurface = nullptr;
static int shownWidth = 0;
static int shownHeight = 0;

// Sends every row and remembers them.
static int presentWhole() {
    SDL_Flip(screen);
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

// sdl12-compat (it reports 1.2.50 and later) presents whole frames of its own: with rows sent
// in parts there, rows that one update sent and the next did not were seen missing from the
// window. Classic SDL 1.2 puts each rectangle on the window as it comes.
static bool updatesInParts() {
    static const bool parts = [] {
        const SDL_version* v = SDL_Linked_Version();
        return v->major == 1 && v->minor == 2 && v->patch < 50;
    }();
    return parts;
}

int presentScreen() {
    if (screen == nullptr) return 0;
    // A surface that must be locked to be read, or one that is flipped rather than updated, is
    // presented whole, as is a surface other than the one shown last.
    if (!updatesInParts() || SDL_MUSTLOCK(screen) || (screen->flags & SDL_DOUBLEBUF) != 0 || screen != shownSurface ||
        screen->w != shownWidth || screen->h != shownHeight)
        return presentWhole();
    const int rowBytes = screen->w * screen->format->BytesPerPixel;
    SDL_Rect runs[64];
    int count = 0;
    int sent = 0;
    for (int y = 0; y < screen->h;) {
        const uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
        auto differs = [&](int row) {
            return std::memcmp(pixels + row * screen->pitch, &shown[static_cast<std::size_t>(row) * rowBytes],
                               rowBytes) != 0;
        };
        if (!differs(y)) {
            ++y;
            continue;
        }
        const int first = y;
        for (; y < screen->h && differs(y); ++y)
            std::memcpy(&shown[static_cast<std::size_t>(y) * rowBytes], pixels + y * screen->pitch, rowBytes);
        if (count == static_cast<int>(sizeof runs / sizeof runs[0])) {
            SDL_UpdateRects(screen, count, runs);
            count = 0;
        }
        runs[count++] =
            SDL_Rect{0, static_cast<Sint16>(first), static_cast<Uint16>(screen->w), static_cast<Uint16>(y - first)};
        sent += y - first;
    }
    if (count > 0) SDL_UpdateRects(screen, count, runs);
    return sent;
}
