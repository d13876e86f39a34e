// The status line and the saved song after a session that changes names: a shorter file name
// or sample name leaves none of the longer one before it standing, and a typo at a sample
// prompt shows "!error!" while the song saved then names the sample that plays.
#include "tests/e2e/harness.h"

#include <unistd.h>

#include <cstring>

#include <SDL_ttf.h>

#include "song/song.h"

namespace {

// Whether the cells from (column, row) show `text` in `foreground` on `background` (0xRRGGBB):
// every pixel that the program's font leaves as paper is the background, every fully inked one
// the foreground. Pixels the renderer blends are not compared: the two SDL 1.2s may round them
// apart.
bool cellsShow(const Image& image, int column, int row, const char* text, uint32_t foreground, uint32_t background) {
    if (!TTF_WasInit()) TTF_Init();
    static TTF_Font* programFont = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", 14);
    if (programFont == nullptr) return false;
    const SDL_Color fg{static_cast<Uint8>(foreground >> 16), static_cast<Uint8>(foreground >> 8),
                       static_cast<Uint8>(foreground), 0};
    const SDL_Color bg{static_cast<Uint8>(background >> 16), static_cast<Uint8>(background >> 8),
                       static_cast<Uint8>(background), 0};
    SDL_Surface* glyphs = TTF_RenderText_Shaded(programFont, text, fg, bg);
    if (glyphs == nullptr) return false;
    const int x0 = 10 + 8 * column, y0 = 10 + 15 * row;
    bool same = glyphs->format->BytesPerPixel == 1;
    for (int y = 0; same && y < glyphs->h && y0 + y < image.height; ++y)
        for (int x = 0; same && x < glyphs->w && x0 + x < image.width; ++x) {
            const uint8_t index = static_cast<const uint8_t*>(glyphs->pixels)[y * glyphs->pitch + x];
            const int last = glyphs->format->palette->ncolors - 1;
            if (index == 0) same = pixel565(image, x0 + x, y0 + y) == to565(background);
            else if (index == last) same = pixel565(image, x0 + x, y0 + y) == to565(foreground);
        }
    SDL_FreeSurface(glyphs);
    return same;
}

} // namespace

TEST_F(EndToEnd, TheStatusLineShowsOnlyWhatIsThereAndASaveNamesWhatPlays) {
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_TRUE(startWithWindow());
    // Captures until the status cells from (column, row) show `text` in colour 6 (SAMP1, SAMP2)
    // or 13 (file, SAMP3, SAMP4), up to 10 s.
    const auto shows = [this](int column, int row, const char* text) {
        const bool green = row == 1 || row == 3;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (cellsShow(capture(), column, row, text, green ? 0xFF00FF : 0x00FF00, green ? 0x00FF00 : 0xFF00FF))
                return true;
            usleep(100000);
        }
        return false;
    };

    answerPrompt("s", "aftertempo");
    waitForFileSize("aftertempo.lll", songBytes);
    ASSERT_TRUE(shows(15, 1, "file: aftertempo.lll "));
    answerPrompt("l", "demo");
    ASSERT_TRUE(shows(0, 3, "SAMP3: chords.wav "));
    // "file: aftertempo.lll " was 21 cells: its "o.lll" tail is covered.
    EXPECT_TRUE(shows(15, 1, "file: demo.lll       ")) << "the old file name's tail is left standing";

    answerPrompt("F3", "nosuch");
    EXPECT_TRUE(shows(0, 3, "SAMP3: !error!    ")) << "the old sample name's tail is left standing";
    answerPrompt("s", "typo");
    waitForFileSize("typo.lll", songBytes);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    // The demo as loaded: its own bytes, the drum channel on at unity as every load leaves it.
    Bytes expected(songBytes);
    demo.tracks[drumTrack].on = 1;
    demo.tracks[drumTrack].volume = 128;
    std::memcpy(expected.data(), &demo, songBytes);
    Bytes saved = readFile(path("typo.lll"));
    ASSERT_EQ(saved.size(), songBytes);
    EXPECT_EQ(firstDifference(saved, expected, songBytes), "") << "the saved song is not the demo that played";
}
