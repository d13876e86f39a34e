// The status line and the saved song after a session that changes names: a shorter file name
// or sample name leaves none of the longer one before it standing, and a typo at a sample
// prompt shows "!error!" while the song saved then names the sample that plays.
#include "tests/e2e/harness.h"

#include <unistd.h>

#include <cstring>

#include "song/song.h"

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
