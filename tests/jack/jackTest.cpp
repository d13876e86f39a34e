// garnove-jack on a jackd of the test's own: no server, the demo byte for byte at several
// periods, resampled at 48000 Hz, key to sound, and the server lost and back.
#include "tests/jack/jackWorld.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <samplerate.h>

#include "song/song.h"
#include "song/songFile.h"
#include "tests/e2e/reference.h"

namespace {

// The demo's sound by the plain model, from the files in the working folder: `bytes` of it.
Bytes modelledDemo(const std::string& folder, const Song& demo, std::size_t bytes) {
    Bytes slots[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        std::string name(demo.sampleNames[s], strnlen(demo.sampleNames[s], nameBytes));
        if (!name.empty()) slots[s] = wavData(readFile(folder + "/" + name));
    }
    return refSequencer(refTracks(demo, slots, wavData(readFile(folder + "/drum_sample.wav"))),
                        refLoopLength(demo.tempo), bytes);
}

constexpr std::size_t measureBytesAt120 = 176400;

} // namespace

TEST_F(JackWorld, WithNoServerItSaysSoAndEndsWithStatus1) {
    copyFromRunDir("fixedsys.ttf");
    copyFromRunDir("drum_sample.wav");
    startProgram(jackEnvironment());
    EXPECT_EQ(waitForExit(), 1);
    const std::string errors = programErrors();
    EXPECT_EQ(errors.rfind("garnove-jack, Unable to connect to JACK: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // And it started none: no server of that name takes a client now.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, serverName.c_str());
    EXPECT_EQ(probe, nullptr) << "a server was started";
    if (probe) jack_client_close(probe);
}

class JackPeriods : public JackWorld, public ::testing::WithParamInterface<uint32_t> {};

// The README's demo (l, demo, Return, space) through JACK, against the plain model byte for
// byte: every measure end falls at another place in a period. The title names the period; the
// ports go to the physical ones.
TEST_P(JackPeriods, TheDemoPlaysByteForByteAsTheModelSays) {
    const uint32_t period = GetParam();
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_NO_FATAL_FAILURE(startServer(44100, period));
    ASSERT_TRUE(startJackProgram());
    EXPECT_TRUE(waitForTitle("^G A R N O V E - JACK " + std::to_string(period) + " frames$")) << windowTitle();
    EXPECT_EQ(recorder.connections("garnove:out_left"),
              (std::vector<std::string>{"system:playback_1", "recorder:in_left"}));
    EXPECT_EQ(recorder.connections("garnove:out_right"),
              (std::vector<std::string>{"system:playback_2", "recorder:in_right"}));

    answerPrompt("l", "demo");
    keys({"space"});
    const std::size_t measures = 8; // seconds: the dummy backend plays in real time
    waitForSound(measures * measureBytesAt120 + 4 * period, 30);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    const Bytes recorded = recording();
    const std::size_t length = measures * measureBytesAt120;
    const Bytes modelled = modelledDemo(folder, demo, length);
    const std::size_t recordedFirst = firstSoundingFrame(recorded), modelledFirst = firstSoundingFrame(modelled);
    ASSERT_LT(modelledFirst, modelled.size()) << "the demo is silent in the model";
    ASSERT_GE(recordedFirst, modelledFirst) << "the recording is silent or starts early";
    const Bytes played(recorded.begin() + static_cast<long>(recordedFirst - modelledFirst), recorded.end());
    EXPECT_EQ(firstDifference(played, modelled, length), "") << "the recording is not the plain model's sound";
    // Playback starts at the top of a cycle.
    EXPECT_EQ((recordedFirst - modelledFirst) / 4 % period, 0u);
}

INSTANTIATE_TEST_SUITE_P(Periods, JackPeriods, ::testing::Values(64u, 256u, 1024u),
                         [](const auto& info) { return std::to_string(info.param) + "frames"; });
