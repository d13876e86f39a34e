// The browser build's text over FreeType against the desktop's SDL_ttf: the same font file must
// give the same size and, blitted onto a 24-bit surface (so no colour is rounded), the same
// pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/web/freetypeText.h"
#include "screen/text.h"

namespace {

// Takes SDL_ttf as the reference and compares the FreeType functions with it in width, height and
// drawn pixels. The fixture opens the font twice for each test, by path for SDL_ttf and from bytes
// in memory for the other, and makes one target surface. Pictures from both sides are blitted in
// turn onto that target and copied out, so they meet the same background and the same conversion.
// The last test covers input that must give null.
std::vector<unsigned char> fileBytes(const char* path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return bytes;
}

class FreetypeTextTest : public ::testing::Test {
protected:
    // TearDown runs even when an assertion ends this early, so the members start as null and some
    // may still be null there.
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0);
        ASSERT_TRUE(freetypeInit());
        desktop = TTF_OpenFont(fontPath, fontPointSize);
        ours = freetypeOpen(fileBytes(fontPath), fontPointSize);
        ASSERT_NE(desktop, nullptr);
        ASSERT_NE(ours, nullptr);
        // Eight bits for each colour and no alpha mask, in 32-bit pixels that can be read as whole
        // Uint32 values.
        target = SDL_CreateRGBSurface(SDL_SWSURFACE, 1000, 40, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_NE(target, nullptr) << SDL_GetError();
    }
    // Fonts are closed before the libraries they came from shut down, and SDL goes last.
    void TearDown() override {
        SDL_FreeSurface(target);
        if (desktop != nullptr) TTF_CloseFont(desktop);
        freetypeClose(ours);
        freetypeQuit();
        TTF_Quit();
        SDL_Quit();
    }

    // The pixels `rendered` leaves on the cleared target at (3, 5); frees `rendered`.
    std::vector<Uint32> blitted(SDL_Surface* rendered) {
        // The fill wipes the text of the previous call, so two results differ only by what was
        // blitted.
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0x20, 0x80, 0x40));
        SDL_Rect at{3, 5, 0, 0};
        // Blitting clips to the target: at x = 3 there is room for 997 columns.
        SDL_BlitSurface(rendered, nullptr, target, &at);
        SDL_FreeSurface(rendered);
        std::vector<Uint32> out;
        for (int y = 0; y < target->h; ++y) {
            // The pitch counts bytes and may exceed four times the width, so the row is found
            // through a byte pointer before the cast.
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(target->pixels) + y * target->pitch);
            out.insert(out.end(), row, row + target->w);
        }
        return out;
    }

    static constexpr const char* fontPath = GARNOVE_RUN_DIR "/fixedsys.ttf";
    TTF_Font* desktop = nullptr;
    FreetypeFont* ours = nullptr;
    SDL_Surface* target = nullptr;
};

std::string everyPrintable() {
    std::string s;
    for (int c = 32; c < 127; ++c) s += static_cast<char>(c);
    return s;
}

TEST_F(FreetypeTextTest, MeasuresAsSdlTtf) {
    EXPECT_EQ(freetypeHeight(ours), TTF_FontHeight(desktop));
    // The accented characters are single Latin-1 bytes, the encoding TTF_SizeText reads, and not
    // UTF-8.
    for (std::string text :
         {std::string("a"), std::string("Measure: 5"), everyPrintable(), std::string("\xe9\xfc\xa3 Latin-1")}) {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        ASSERT_EQ(TTF_SizeText(desktop, text.c_str(), &w1, &h1), 0);
        ASSERT_TRUE(freetypeSize(ours, text.c_str(), &w2, &h2));
        EXPECT_EQ(w2, w1) << text;
        EXPECT_EQ(h2, h1) << text;
    }
}

// Every printable character, then the Latin-1 half, in every colour pair of the palette.
TEST_F(FreetypeTextTest, DrawsTheSamePixelsInEveryPaletteColour) {
    std::string upper;
    // Starts at 160 because 128 to 159 are control codes in Latin-1.
    for (int c = 160; c < 256; ++c) upper += static_cast<char>(c);
    for (const std::string& text : {everyPrintable(), upper, std::string("|._-^~")}) {
        for (int index = 0; index < paletteSize; ++index) {
            // Palette entries are packed as 0xRRGGBB, and the casts keep the low eight bits:
            // 0x204080 becomes 0x20, 0x40, 0x80.
            auto colour = [](uint32_t rgb) {
                return SDL_Color{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb),
                                 0};
            };
            SDL_Color fg = colour(palette[index].foreground), bg = colour(palette[index].background);
            SDL_Surface* expected = TTF_RenderText_Shaded(desktop, text.c_str(), fg, bg);
            SDL_Surface* actual = freetypeRenderShaded(ours, text.c_str(), fg, bg);
            ASSERT_NE(expected, nullptr);
            ASSERT_NE(actual, nullptr);
            ASSERT_EQ(actual->w, expected->w);
            ASSERT_EQ(actual->h, expected->h);
            // blitted frees its argument, so the sizes had to be compared first. Both results
            // cover the whole target and are equally long.
            std::vector<Uint32> want = blitted(expected), got = blitted(actual);
            // Counting gives one failure for a text and colour instead of up to 40000, one for
            // each target pixel.
            size_t differing = 0;
            for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
            EXPECT_EQ(differing, 0u) << "colour " << index << ", text starting " << text.substr(0, 8);
        }
    }
}

TEST_F(FreetypeTextTest, EmptyTextAndAFileThatIsNoFontFail) {
    EXPECT_EQ(freetypeRenderShaded(ours, "", SDL_Color{255, 255, 255, 0}, SDL_Color{0, 0, 0, 0}), nullptr);
    EXPECT_EQ(freetypeOpen(std::vector<unsigned char>(100, 7), fontPointSize), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
}

} // namespace
