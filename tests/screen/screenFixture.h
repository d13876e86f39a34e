// Shared by the screen tests: a headless 1000 x 740 RGB565 screen with the run folder's font,
// and pixel probes that compare with SDL_MapRGB values of the surface's own format.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

#include "screen/text.h"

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
        const ColourPair& c = palette[colour];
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
    // The cells from (column, row) show exactly `text` in colour index `colour`, as drawText
    // renders it on a blank surface of the screen's format.
    ::testing::AssertionResult shows(int column, int row, const std::string& text, int colour) {
        if (reference == nullptr) {
            const SDL_PixelFormat* f = screen->format;
            reference =
                SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, 16, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        }
        drawText(reference, text.c_str(), colour, column, row);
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
