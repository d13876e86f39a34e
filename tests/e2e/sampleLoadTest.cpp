// A long sample load in the real program: the keys and the screen go on while it runs, and the
// slot takes the sample once it is ready.
#include "tests/e2e/harness.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

#include "tests/e2e/reference.h"

// Ten minutes of 48 kHz 16-bit mono silence, as a hole in the file: seconds of resampling.
static void writeLongSilence(const std::string& file) {
    const uint32_t frames = 600 * 48000, bytes = 2 * frames;
    const uint32_t fields[] = {0x46464952, 36 + bytes, 0x45564157,    0x20746d66, 16,   1 | 1u << 16,
                               48000,      96000,      2 | 16u << 16, 0x61746164, bytes};
    char head[44];
    for (std::size_t i = 0; i < std::size(fields); ++i)
        for (int b = 0; b < 4; ++b) head[4 * i + b] = static_cast<char>(fields[i] >> (8 * b));
    std::ofstream(file, std::ios::binary).write(head, sizeof head);
    ASSERT_EQ(truncate(file.c_str(), sizeof head + off_t{bytes}), 0) << file;
}

TEST_F(EndToEnd, ALongSampleLoadLeavesTheKeysAndTheScreenFree) {
    writeWav(path("drum_sample.wav"), drumSignal());
    writeLongSilence(path("long.wav"));
    copyFromRunDir("fixedsys.ttf");
    ASSERT_TRUE(startWithWindow());

    answerPrompt("F1", "long");
    keys({"Down"});
    waitForCells({{"the cursor on track 2: the key after the load's Return is handled", 5, 7, 0xFF0000},
                  {"track 1's row number: its slot still empty, the sample still loading", 0, 6, 0xAAAAAA}},
                 3);
    waitForCells({{"track 1's row number once the sample is in its slot", 0, 6, 0xFF00FF}}, 60);
    closeWindow();
    EXPECT_EQ(waitForExit(), 0);
}
