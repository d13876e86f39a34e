// Start-up as a user meets it: the window, the first screen, and the two ways to stop.
#include "tests/e2e/harness.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// The fresh state on screen: sequencer mode, stopped, tempo 120, the kick on, every slot empty,
// the cursor on track 1's slot field. Each check samples a cell whose background only the named
// text gives (the screen starts black, so black cells prove nothing and are left out).
static std::vector<CellCheck> freshScreen() {
    std::vector<CellCheck> checks = {
        {"\"measure:\" (no digit at step 0)", 10, 0, 0x00FF00},
        {"\"Seq: Stop\"", 19, 0, 0xFF0000},
        {"\"tempo: 120 \"", 33, 0, 0xFF0000},
        {"\"tempo: 120 \" trailing space", 37, 0, 0xFF0000},
        {"\"Kick: ON \"", 5, 1, 0xFFFF00},
        {"\"file:  \" with no file", 21, 1, 0x00FF00},
        {"\"Mode: Sequencer  \"", 44, 1, 0xFF0000},
        {"\"Mode: Sequencer  \" trailing spaces", 55, 1, 0xFF0000},
        {"\"SAMP1:  \"", 7, 2, 0xFF00FF},
        {"\"SAMP2:  \"", 32, 2, 0xFF00FF},
        {"\"SAMP3:  \"", 7, 3, 0x00FF00},
        {"\"SAMP4:  \"", 32, 3, 0x00FF00},
        {"cursor \"[\" on track 1", 5, 6, 0xFF0000},
        {"cursor \"]\" on track 1", 7, 6, 0xFF0000},
        {"drum channel ruler", 30, 46, 0x443333},
        {"drum channel ruler in the pattern window", 100, 46, 0x443333},
        {"\"Drum Channel\"", 11, 46, 0xFFFF00},
        {"drum channel \"ON \" in sequencer mode", 43, 46, 0xAAAAAA},
    };
    // Sample tracks with an empty slot: row number, key label, loop length and volume in the
    // empty-slot colours, on rows of both parities and with and without a mute key.
    for (int track : {0, 1, 9, 19, 20, 39}) {
        int row = track + 6;
        checks.push_back({"row number, empty slot", 0, row, 0xAAAAAA});
        checks.push_back({"key label, empty slot", 3, row, 0xFFFFFF});
        checks.push_back({"loop length, empty slot", 47, row, 0xAAAAAA});
        checks.push_back({"volume, empty slot", 53, row, 0xFFFFFF});
    }
    return checks;
}

TEST_F(EndToEnd, StartUpShowsTheFreshScreenAndStopsWithEscapeOrClose) {
    Bytes drum = drumSignal();
    writeWav(path("drum_sample.wav"), drum);
    copyFromRunDir("fixedsys.ttf");

    ASSERT_TRUE(startWithWindow());
    // The program runs on the SDL 1.2 this test is registered for, with SDL_ttf on the same one:
    // a single libSDL-1.2 in the process, sdl12-compat's from its folder (over SDL 2) or the
    // classic one, which does without SDL 2.
    std::vector<std::string> sdl12, sdl2;
    for (const std::string& file : programLibraries()) {
        std::string name = fs::path(file).filename();
        if (name.starts_with("libSDL-1.2.so")) sdl12.push_back(file);
        if (name.starts_with("libSDL2-2.0.so")) sdl2.push_back(file);
    }
    ASSERT_EQ(sdl12.size(), 1u) << "libSDL-1.2 mapped " << sdl12.size() << " times";
    std::string compat = sdl12CompatDir();
    if (!compat.empty()) {
        EXPECT_EQ(fs::path(sdl12[0]).parent_path(), fs::canonical(compat)) << sdl12[0];
        EXPECT_EQ(sdl2.size(), 1u) << "sdl12-compat without SDL 2";
    } else {
        EXPECT_EQ(sdl12[0].find("sdl12-compat"), std::string::npos) << sdl12[0];
        EXPECT_TRUE(sdl2.empty()) << sdl2[0];
    }
    EXPECT_EQ(tool({"xdotool", "getwindowname", window}), "G A R N O V E\n");
    Image first = capture();
    EXPECT_EQ(first.width, 1000);
    EXPECT_EQ(first.height, 740);
    waitForCells(freshScreen());
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_EQ(programOutput(), "");

    // The second run ends by the window's close button; no key is pressed first.
    ASSERT_TRUE(startWithWindow());
    waitForCells({{"\"Seq: Stop\"", 19, 0, 0xFF0000}});
    closeWindow();
    EXPECT_EQ(waitForExit(), 0);
}

// A held key repeats, 150 ms after the press and then every 30 ms (one repeat at most for each
// pass of the main loop): '=' held for a second raises the tempo by some thirty. SDL runs
// without its timer subsystem, so the repeat comes from polling the event queue alone.
TEST_F(EndToEnd, AHeldKeyRepeatsAtItsPace) {
    Bytes drum = drumSignal();
    writeWav(path("drum_sample.wav"), drum);
    copyFromRunDir("fixedsys.ttf");
    ASSERT_TRUE(startWithWindow());
    waitForCells({{"\"tempo: 120 \"", 33, 0, 0xFF0000}});
    const auto pressed = std::chrono::steady_clock::now();
    tool({"xdotool", "keydown", "equal"});
    usleep(1000000);
    tool({"xdotool", "keyup", "equal"});
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    answerPrompt("s", "held");
    waitForFileSize("held.lll", 45260);
    const Bytes saved = readFile(path("held.lll"));
    ASSERT_EQ(saved.size(), 45260u);
    int32_t tempo = 0;
    std::memcpy(&tempo, saved.data() + 400, 4);
    EXPECT_GE(tempo, 125) << "the key did not repeat";
    EXPECT_LE(tempo, 120 + 2 + static_cast<int32_t>(held.count() - 150) / 30) << "repeats came faster than every 30 ms";
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}
