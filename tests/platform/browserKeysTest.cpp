// The browser build's key codes and key repeat (platform/web/browserKeys.cpp), off the browser.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/browserKeys.h"

namespace {

TEST(BrowserKeysTest, PunctuationGetsTheDesktopCodesAndTheRestPassesThrough) {
    struct Row {
        int browser, desktop;
    };
    for (Row row : std::vector<Row>{{189, '-'},
                                    {187, '='},
                                    {186, ';'},
                                    {173, 173},
                                    {'a', 'a'},
                                    {'0', '0'},
                                    {13, 13},
                                    {96, 96},
                                    {58 | 1 << 10, 58 | 1 << 10}}) {
        EXPECT_EQ(desktopKeyCode(row.browser), row.desktop) << row.browser;
    }
}

// The presses a key held from t = 0 to `upAt` makes when the queue is looked at every `look` ms.
std::vector<uint32_t> pressesWhileHeld(uint32_t upAt, uint32_t look, KeyRepeat repeat) {
    std::vector<uint32_t> at;
    if (keyWentDown(repeat, '=', 0)) at.push_back(0);
    for (uint32_t now = look; now < upAt; now += look) {
        EXPECT_FALSE(keyWentDown(repeat, '=', now)) << "a held key's own repeat is dropped";
        if (repeatDue(repeat, now)) at.push_back(now);
    }
    keyWentUp(repeat, '=');
    EXPECT_FALSE(repeatDue(repeat, upAt + 1000));
    return at;
}

TEST(BrowserKeysTest, AHeldKeyRepeatsAfterTheDelayThenAtTheInterval) {
    std::vector<uint32_t> everyMs = pressesWhileHeld(400, 1, KeyRepeat{150, 30, false, 0, 0});
    EXPECT_EQ(everyMs, (std::vector<uint32_t>{0, 150, 180, 210, 240, 270, 300, 330, 360, 390}));
    // Looks 20 ms apart land late, but the rhythm stays: 1 + 1 + (1000 - 150) / 30 presses.
    EXPECT_EQ(pressesWhileHeld(1001, 20, KeyRepeat{150, 30, false, 0, 0}).size(), 30u);
    // Looks 100 ms apart repeat once each, without a burst to catch up.
    EXPECT_EQ(pressesWhileHeld(1001, 100, KeyRepeat{150, 30, false, 0, 0}).size(), 1u + 9u);
    EXPECT_EQ(pressesWhileHeld(1000, 1, KeyRepeat{0, 0, false, 0, 0}).size(), 1u) << "repeat off";
}

TEST(BrowserKeysTest, OnlyTheLastKeyPressedRepeatsAndOnlyItsReleaseStopsIt) {
    KeyRepeat repeat{150, 30, false, 0, 0};
    EXPECT_TRUE(keyWentDown(repeat, 'a', 0));
    EXPECT_TRUE(keyWentDown(repeat, 'b', 50));
    keyWentUp(repeat, 'a');
    EXPECT_FALSE(repeatDue(repeat, 199));
    EXPECT_TRUE(repeatDue(repeat, 200));
    EXPECT_EQ(repeat.key, 'b');
    keyWentUp(repeat, 'b');
    EXPECT_FALSE(repeatDue(repeat, 500));
    EXPECT_TRUE(keyWentDown(repeat, 'b', 600)) << "pressed again after its release";
}

} // namespace
