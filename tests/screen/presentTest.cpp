// Presenting the screen: which rows changed, and a whole frame sent only when any did.
#include <functional>

#include "screenFixture.h"

#include "screen/present.h"

using PresentTest = ScreenTest;

TEST_F(PresentTest, SendsAWholeFrameOnlyWhenARowChanged) {
    struct Step {
        const char* what;
        std::function<void()> draw;
        // Counts pixel rows of the surface, not text rows: one row of cells is 15 of them.
        int changedRows;
        long framesSent;
    };
    // The order matters: the steps share one surface, and each expects only what differs from the
    // frame presented before it, so the repeated "tempo" gives 0.
    const Step steps[] = {
        {"the first present sends the whole surface", [] {}, screen->h, 1},
        {"nothing changed", [] {}, 0, 0},
        {"one row of cells", [] { drawText(screen, "tempo", 2, 3, 4); }, 15, 1},
        {"the same text again changes no pixel", [] { drawText(screen, "tempo", 2, 3, 4); }, 0, 0},
        {"two rows of cells far apart",
         [] {
             // Text rows 0 and 46 start at y = 10 and y = 700, so two separate bands of 15 add up
             // to 30.
             drawText(screen, "x", 7, 0, 0);
             drawText(screen, "y", 7, 0, 46);
         },
         30, 1},
        {"the last pixel of the last row",
         [] { static_cast<Uint16*>(screen->pixels)[(screen->h - 1) * (screen->pitch / 2) + screen->w - 1] ^= 1; }, 1,
         1},
    };
    for (const Step& step : steps) {
        // The counter is read before and after, so only this step's own frames count.
        const long before = presentedFrames();
        step.draw();
        EXPECT_EQ(presentScreen(), step.changedRows) << step.what;
        EXPECT_EQ(presentedFrames() - before, step.framesSent) << step.what;
    }
}
