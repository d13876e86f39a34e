// The demo as the README tells a new user to play it: l, demo, Return, space. It must sound,
// measure after measure, exactly as the engine plays the demo song, with none dropped; a
// screenshot of it playing goes to build/screenshot.png.
#include "tests/e2e/harness.h"

#include <cmath>
#include <cstring>

#include "audio/loops.h"
#include "song/samples.h"
#include "song/song.h"
#include "tests/e2e/reference.h"

TEST_F(EndToEnd, DemoPlaysEveryMeasureAsTheEngineDoes) {
    Song demoSong;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demoSong));
    std::string sampleNames[slotCount];
    for (int s = 0; s < slotCount; ++s)
        sampleNames[s].assign(demoSong.sampleNames[s], strnlen(demoSong.sampleNames[s], nameBytes));
    // Roughly a measure at the demo's tempo, for the waits; the checks take the engine's own.
    const std::size_t aboutAMeasure = static_cast<std::size_t>(120.0 / demoSong.tempo * 44100 * 4) + 4;
    const int shownSteps = 64;

    ASSERT_TRUE(startWithWindow());
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    // The screenshot: some measures in, with the playhead on the pattern grid.
    std::size_t atStart = recordingSize();
    waitForRecording(atStart + 20 * aboutAMeasure);
    saveScreenshot(std::string(GARNOVE_BINARY_DIR) + "/screenshot.png");
    waitForRecording(atStart + (shownSteps + 2) * aboutAMeasure + deviceBufferBytes);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    const uint32_t measureLength = measureBytes();

    Bytes recorded = recording();
    std::size_t buffers = recorded.size() / deviceBufferBytes;
    Bytes expected = engineBuffers(buffers);
    // Playback started at a device buffer; before it, recording and engine are both silent.
    std::size_t recordedFirst = firstSoundingBuffer(recorded), expectedFirst = firstSoundingBuffer(expected);
    ASSERT_LT(expectedFirst, buffers) << "the demo is silent in the engine";
    ASSERT_LT(recordedFirst, buffers) << "the recording is silent";
    ASSERT_GE(recordedFirst, expectedFirst);
    std::size_t start = (recordedFirst - expectedFirst) * deviceBufferBytes;
    std::size_t length = (buffers - (recordedFirst - expectedFirst)) * deviceBufferBytes;
    ASSERT_GE(length, shownSteps * static_cast<std::size_t>(measureLength)) << "the recording is too short";
    Bytes played(recorded.begin() + static_cast<long>(start), recorded.end());
    EXPECT_EQ(firstDifference(played, expected, length), "") << "the recording is not the engine's sound";
    // The demo by the plain model, from the files themselves.
    Bytes slots[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        if (!sampleNames[s].empty()) slots[s] = wavData(readFile(path(sampleNames[s])));
    }
    Bytes modelled = refSequencer(refTracks(demoSong, slots, wavData(readFile(path("drum_sample.wav")))),
                                  refLoopLength(demoSong.tempo), length);
    EXPECT_EQ(firstDifference(played, modelled, length), "") << "the recording is not the plain model's sound";

    // Every step of the first 64 that selects a track is heard: not a silent measure among them.
    int selected = 0;
    for (int step = 0; step < shownSteps; ++step) {
        bool any = false;
        for (int t = 0; t <= drumTrack; ++t) any = any || demoSong.tracks[t].pattern[step] != 0;
        if (!any) continue;
        ++selected;
        double energy = 0;
        const uint8_t* m = played.data() + static_cast<std::size_t>(step) * measureLength;
        for (uint32_t i = 0; i + 1 < measureLength; i += 2) {
            double v = static_cast<int16_t>(m[i] | m[i + 1] << 8);
            energy += v * v;
        }
        EXPECT_GT(std::sqrt(energy / (measureLength / 2)), 100.0) << "step " << step << " is silent";
    }
    EXPECT_GT(selected, 0) << "the demo's first 64 steps select no track";
}
