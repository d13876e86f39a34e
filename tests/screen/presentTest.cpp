// Presenting the screen row by row: which rows are sent to the window.
#include "screenFixture.h"

#include "screen/present.h"

using PresentTest = ScreenTest;

TEST_F(PresentTest, SendsOnlyTheRowsThatChanged) {
    EXPECT_EQ(presentScreen(), screen->h) << "the first present sends the whole surface";
    EXPECT_EQ(presentScreen(), 0) << "nothing changed";
    drawText(screen, "tempo", 2, 3, 4);
    EXPECT_EQ(presentScreen(), 15) << "one row of cells";
    drawText(screen, "tempo", 2, 3, 4);
    EXPECT_EQ(presentScreen(), 0) << "the same text again changes no pixel";
    drawText(screen, "x", 7, 0, 0);
    drawText(screen, "y", 7, 0, 46);
    EXPECT_EQ(presentScreen(), 30) << "two rows of cells far apart";
    static_cast<Uint16*>(screen->pixels)[(screen->h - 1) * (screen->pitch / 2) + screen->w - 1] ^= 1;
    EXPECT_EQ(presentScreen(), 1) << "the last pixel of the last row";
}
