// Shared by the screen tests: a headless 1000 x 740 RGB565 screen with the run folder's font,
// and pixel probes that compare with SDL_MapRGB values of the surface's own format, in the
// colours of the tests' own palette table.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

#include "screen/mainScreen.h"
#include "screen/text.h"

// The 40 colour pairs as the instrument is to show them, foreground then background, written
// out here on their own: every probe below compares the screen with this table, never with the
// program's palette, so a wrong entry there shows.
constexpr ColourPair expectedPalette[paletteSize] = {
    {0xFF0000, 0x00FF00}, {0x00FF00, 0x0000FF}, {0x0000FF, 0xFF0000}, {0xFFFF00, 0xFF00FF}, //  0.. 3
    {0x00FFFF, 0xFFFF00}, {0xFF00FF, 0xFFFF00}, {0x00FF00, 0xFF00FF}, {0xFFFFFF, 0x000000}, //  4.. 7
    {0xFF0000, 0xFF00FF}, {0x00FF00, 0xFFFF00}, {0x0000FF, 0xFFFF00}, {0xFFFF00, 0xFF00FF}, //  8..11
    {0x00FFFF, 0x000000}, {0xFF00FF, 0x00FF00}, {0x00FF00, 0x0000FF}, {0xFFFFFF, 0xFF0000}, // 12..15
    {0x666666, 0xFFFFFF}, {0x666666, 0x000000}, {0x000000, 0xAAAAAA}, {0x000000, 0xFFFFFF}, // 16..19
    {0xAAAAAA, 0x000000}, {0xAAAAAA, 0x666666}, {0xFFFFFF, 0x666666}, {0xFFFFFF, 0xAAAAAA}, // 20..23
    {0xCCCCCC, 0x000000}, {0x00CCCC, 0x000000}, {0xCCCCCC, 0x440000}, {0x00CCCC, 0x440000}, // 24..27
    {0xCCCCCC, 0x004400}, {0x00CCCC, 0x004400}, {0xCCCCCC, 0x000044}, {0x00CCCC, 0x000044}, // 28..31
    {0xFFFFFF, 0x443333}, {0x00FFFF, 0x443333}, {0xFFFFFF, 0x660000}, {0x00FFFF, 0x660000}, // 32..35
    {0xFFFFFF, 0x006600}, {0x00FFFF, 0x006600}, {0xFFFFFF, 0x000066}, {0x00FFFF, 0x000066}, // 36..39
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0);
        font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
        ASSERT_NE(font, nullptr) << "the build copies the font into " GARNOVE_RUN_DIR;
        screen = SDL_SetVideoMode(1000, 740, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        ASSERT_EQ(screen->format->BytesPerPixel, 2);
        fill(marker);
    }
    void TearDown() override {
        if (reference != nullptr) SDL_FreeSurface(reference);
        TTF_Quit();
        SDL_Quit();
    }

    // A colour no palette entry uses, to tell untouched pixels from drawn ones.
    static constexpr uint32_t marker = 0x208040;

    static Uint32 mapped(uint32_t rgb) {
        return SDL_MapRGB(screen->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                          static_cast<Uint8>(rgb));
    }
    static void fill(uint32_t rgb) {
        SDL_FillRect(screen, nullptr, mapped(rgb));
        forgetDrawnFrame();
        forgetStatusTexts();
    }
    static SDL_Color sdlColour(uint32_t rgb) {
        SDL_Color c{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 0};
        return c;
    }
    static Uint32 pixel(const SDL_Surface* s, int x, int y) {
        return static_cast<const Uint16*>(s->pixels)[y * (s->pitch / 2) + x];
    }
    static Uint32 pixel(int x, int y) { return pixel(screen, x, y); }
    static int cellX(int column) { return 10 + 8 * column; }
    static int cellY(int row) { return 10 + 15 * row; }

    // The top-left pixel of a cell is never inked by the font, so it shows the background.
    static bool cellBackground(int column, int row, uint32_t rgb) {
        return pixel(cellX(column), cellY(row)) == mapped(rgb);
    }
    // The cell was drawn in colour index `colour`: its background, and the foreground on at
    // least one pixel unless the character is blank.
    static ::testing::AssertionResult cellIn(int column, int row, int colour, bool inked = true) {
        const ColourPair& c = expectedPalette[colour];
        if (!cellBackground(column, row, c.background))
            return ::testing::AssertionFailure()
                   << "cell (" << column << ", " << row << ") background " << std::hex
                   << pixel(cellX(column), cellY(row)) << " is not colour " << std::dec << colour << "'s";
        if (!inked) return ::testing::AssertionSuccess();
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 8; ++x)
                if (pixel(cellX(column) + x, cellY(row) + y) == mapped(c.foreground))
                    return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "cell (" << column << ", " << row << ") has no pixel in colour " << colour << "'s foreground";
    }
    // The cells from (column, row) show exactly `text` in colour index `colour` (0..39), as
    // SDL_ttf's shaded rendering in the table's colours gives it on a surface of the screen's
    // format.
    ::testing::AssertionResult shows(int column, int row, const std::string& text, int colour) {
        if (reference == nullptr) {
            const SDL_PixelFormat* f = screen->format;
            reference =
                SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, 16, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        }
        if (colour < 0 || colour >= paletteSize)
            return ::testing::AssertionFailure() << "no colour " << colour << " in the table";
        const ColourPair& c = expectedPalette[colour];
        SDL_Surface* rendered =
            TTF_RenderText_Shaded(font, text.c_str(), sdlColour(c.foreground), sdlColour(c.background));
        if (rendered == nullptr) return ::testing::AssertionFailure() << "\"" << text << "\" renders nothing";
        SDL_Rect at{static_cast<Sint16>(cellX(column)), static_cast<Sint16>(cellY(row)), 0, 0};
        SDL_BlitSurface(rendered, nullptr, reference, &at);
        SDL_FreeSurface(rendered);
        for (int y = cellY(row); y < cellY(row) + 15; ++y)
            for (int x = cellX(column); x < cellX(column) + 8 * static_cast<int>(text.size()) && x < screen->w; ++x)
                if (pixel(x, y) != pixel(reference, x, y))
                    return ::testing::AssertionFailure()
                           << "\"" << text << "\" in colour " << colour << " differs at cell (" << (x - 10) / 8 << ", "
                           << row << "), pixel (" << x << ", " << y << ")";
        return ::testing::AssertionSuccess();
    }

    SDL_Surface* reference = nullptr;
};
