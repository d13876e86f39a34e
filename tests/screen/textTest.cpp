// Text cells and palette: the font on the cell grid, the colour pairs, and the edges.
#include "screenFixture.h"

using TextTest = ScreenTest;

// The grid relies on the font: every glyph advances 8 pixels and a rendered line is 15 high.
TEST_F(TextTest, FontKeepsTheCellGrid) {
    for (int c = 32; c < 256; ++c) {
        int minx, maxx, miny, maxy, advance;
        ASSERT_EQ(TTF_GlyphMetrics(font, static_cast<Uint16>(c), &minx, &maxx, &miny, &maxy, &advance), 0);
        EXPECT_EQ(advance, 8) << "glyph " << c;
    }
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeText(font, "--|-|=-=|=---- measure: 0123456789 Q W E R T Y *", &w, &h), 0);
    EXPECT_EQ(w, 8 * 48);
    EXPECT_EQ(h, 15);
}

TEST_F(TextTest, CellsSitOnTheGrid) {
    struct Case {
        int column, row, x, y;
    };
    for (const Case& c : {Case{0, 0, 10, 10}, Case{120, 46, 970, 700}, Case{57, 25, 466, 385}}) {
        SCOPED_TRACE(testing::Message() << "cell (" << c.column << ", " << c.row << ")");
        fill(marker);
        drawText(screen, " ", 7, c.column, c.row);
        // A space is all background: the cell's 8 x 15 pixels, and not one pixel around them.
        for (int y = c.y - 1; y <= c.y + 15; ++y)
            for (int x = c.x - 1; x <= c.x + 8; ++x) {
                bool inside = x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 15;
                ASSERT_EQ(pixel(x, y), mapped(inside ? 0x000000 : marker)) << "pixel (" << x << ", " << y << ")";
            }
    }
}

// Every entry against the tests' own table: the background in the cell's corner, the
// foreground on some pixel of a glyph, each channel apart so that a swapped byte order shows.
TEST_F(TextTest, ColourPairs) {
    for (int colour = 0; colour < paletteSize; ++colour) {
        fill(marker);
        drawText(screen, "W", colour, 3, 3);
        EXPECT_TRUE(cellIn(3, 3, colour)) << "colour " << colour;
        EXPECT_TRUE(shows(3, 3, "W", colour)) << "colour " << colour;
    }
}

TEST_F(TextTest, IndicesOutsideThePaletteDrawEntryZero) {
    for (int colour : {40, 41, 1000, -1, -40}) {
        fill(marker);
        drawText(screen, "Ab", colour, 5, 5);
        EXPECT_TRUE(shows(5, 5, "Ab", 0)) << "colour " << colour;
        EXPECT_TRUE(cellIn(5, 5, 0)) << "colour " << colour;
    }
}

TEST_F(TextTest, EmptyTextLeavesItsCells) {
    drawText(screen, "", 7, 0, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(pixel(x, y), mapped(marker));
}

TEST_F(TextTest, ClippedAtTheRightEdgeNotWrapped) {
    drawText(screen, "ABCDEFGHIJ", 7, 118, 1);
    EXPECT_TRUE(shows(118, 1, "ABC", 7));
    // Cell 123 starts at x = 994: its first six columns are on the surface.
    for (int x = 994; x < 1000; ++x) EXPECT_EQ(pixel(x, cellY(1)), mapped(0x000000));
    // Nothing came round to the next row or the left edge.
    for (int y = cellY(2); y < cellY(3); ++y)
        for (int x = 0; x < 1000; ++x) ASSERT_EQ(pixel(x, y), mapped(marker));
    for (int x = 0; x < cellX(118); ++x) ASSERT_EQ(pixel(x, cellY(1)), mapped(marker));
}

// Start-up goes on when the font cannot be opened; drawing then leaves the screen alone.
TEST_F(TextTest, NoFontDrawsNothing) {
    TTF_CloseFont(font);
    font = nullptr;
    drawText(screen, "text", 7, 0, 0);
    EXPECT_TRUE(cellBackground(0, 0, marker));
}
