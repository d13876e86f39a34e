// The device as it is granted: on a card that plays another format than the program's own, the
// demo still sounds exactly as the engine plays it.
#include "tests/e2e/harness.h"

#include "audio/loops.h"

TEST_F(EndToEnd, DemoPlaysRightOnACardOfAnotherFormat) {
    const int measures = 4;
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_TRUE(startWithWindow({std::string("LD_PRELOAD=") + GARNOVE_OTHER_FORMAT_DEVICE}));
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    const std::size_t aboutAMeasure = static_cast<std::size_t>(120.0 / demo.tempo * 44100 * 4) + 4;
    waitForSound((measures + 1) * aboutAMeasure);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    const std::size_t length = static_cast<std::size_t>(measures) * measureBytes();
    Bytes expected = engineBuffers(length / deviceBufferBytes + 2);
    Bytes recorded = recording();
    Bytes played(recorded.begin() + static_cast<long>(firstSoundingFrame(recorded)), recorded.end());
    expected.erase(expected.begin(), expected.begin() + static_cast<long>(firstSoundingFrame(expected)));
    ASSERT_GE(played.size(), length) << "the recording holds less than " << measures << " measures of sound";
    EXPECT_EQ(firstDifference(played, expected, length), "") << "the recording is not the engine's sound";
}
