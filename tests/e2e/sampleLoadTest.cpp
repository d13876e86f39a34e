// Long loads in the real program: the keys and the screen go on while a sample loads, and the
// slot takes the sample once it is ready; a song with a slow sample leaves the song that plays
// whole until it is in, and a quit or a signal meanwhile loses nothing.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/e2e/reference.h"

TEST_F(EndToEnd, ALongSampleLoadLeavesTheKeysAndTheScreenFree) {
    writeWav(path("drum_sample.wav"), drumSignal());
    // Ten minutes of 48 kHz 16-bit mono: seconds of resampling.
    ASSERT_NO_FATAL_FAILURE(writeSilentWav(path("long.wav"), 48000, 1, 16, 600 * 48000));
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

TEST_F(EndToEnd, AQuitOrASignalDuringASongLoadEndsWithTheSongThatPlays) {
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    // Ten minutes of 48 kHz 24-bit mono: the slowest sample there is to convert.
    ASSERT_NO_FATAL_FAILURE(writeSilentWav(path("slow.wav"), 48000, 1, 24, 600 * 48000));
    Song slow = demo;
    std::memset(slow.sampleNames[3], 0, nameBytes);
    std::strcpy(slow.sampleNames[3], "slow.wav");
    writeFile(path("slowdemo.lll"),
              Bytes(reinterpret_cast<uint8_t*>(&slow), reinterpret_cast<uint8_t*>(&slow) + songBytes));
    // The demo a tempo key lower, unsaved: what a recovery file holds.
    Song expected = demo;
    expected.tempo = demo.tempo - 1;
    expected.tracks[drumTrack].on = 1;
    expected.tracks[drumTrack].volume = 128;

    for (int end : {0, SIGTERM}) { // 0: Escape
        SCOPED_TRACE(end == 0 ? "Escape" : "SIGTERM");
        std::filesystem::remove(path("recovered.lll"));
        ASSERT_TRUE(startWithWindow());
        ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
        keys({"minus"});
        const std::string tempo = "tempo: " + std::to_string(expected.tempo) + " ";
        bool shown = false;
        for (int tries = 0; tries < 100 && !shown; ++tries) {
            shown = cellsShow(capture(), 27, 0, tempo.c_str(), 0x0000FF, 0xFF0000);
            if (!shown) usleep(100000);
        }
        ASSERT_TRUE(shown) << "the tempo key was not taken";
        answerPrompt("l", "slowdemo");
        usleep(300000);
        ASSERT_TRUE(cellsShow(capture(), 15, 1, "file: demo.lll ", 0xFF00FF, 0x00FF00))
            << "the slow song came in at once";
        if (end == 0) keys({"Escape"});
        else kill(program, end);
        EXPECT_EQ(waitForExit(), end == 0 ? 0 : 128 + end) << programErrors();
        const Bytes recovered = readFile(path("recovered.lll"));
        if (end == 0) {
            EXPECT_TRUE(recovered.empty()) << "Escape wrote a recovery file";
        } else {
            ASSERT_EQ(recovered.size(), songBytes) << programErrors();
            EXPECT_EQ(std::memcmp(recovered.data(), &expected, songBytes), 0)
                << "the recovery file does not hold the song that played";
        }
    }
}
