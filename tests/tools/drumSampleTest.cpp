// The generated drum sample: how SDL loads it, its shape, and the same bytes on every build.
#include "generatedAssets.h"

#include <algorithm>

namespace {

const std::string drumPath = GARNOVE_RUN_DIR "/drum_sample.wav";

std::vector<int16_t> leftChannel(const LoadedWav& wav) {
    std::vector<int16_t> left;
    for (std::size_t i = 0; i < wav.samples.size(); i += 2) left.push_back(wav.samples[i]);
    return left;
}

} // namespace

TEST(DrumSample, SdlLoadsItInTheDeviceFormatAndAtFullLength) {
    LoadedWav wav = loadWithSdl(drumPath);
    expectDeviceFormat(wav, "drum_sample.wav");
    EXPECT_GE(wav.bytes, 44100u) << "the longest hit the drum channel takes";
    for (std::size_t i = 0; i < wav.samples.size(); i += 2)
        ASSERT_EQ(wav.samples[i], wav.samples[i + 1]) << "a centred kick: frame " << i / 2;
}

// The hit the drum channel takes below tempo 240 is 22050 bytes, 5512 frames: the kick must
// be silent from there, or every hit would end in a click.
TEST(DrumSample, StartsAndEndsWithoutAClick) {
    std::vector<int16_t> left = leftChannel(loadWithSdl(drumPath));
    ASSERT_GT(left.size(), 5512u);
    EXPECT_EQ(left[0], 0);
    for (std::size_t f = 5512; f < left.size(); ++f) ASSERT_EQ(left[f], 0) << "frame " << f;
    int largestStep = 0;
    for (std::size_t f = 1; f < left.size(); ++f) largestStep = std::max(largestStep, std::abs(left[f] - left[f - 1]));
    EXPECT_LT(largestStep, 1500) << "no jump anywhere";
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 16000) << "and still a loud hit";
}

// Between two zero crossings lies half a cycle: its length gives the pitch, its peak the level.
TEST(DrumSample, PitchFallsAndLevelDecays) {
    std::vector<int16_t> left = leftChannel(loadWithSdl(drumPath));
    struct HalfCycle {
        std::size_t frames;
        int peak;
    };
    std::vector<HalfCycle> halves;
    std::size_t start = 0;
    int peak = 0;
    for (std::size_t f = 1; f < left.size() && f < 5512; ++f) {
        peak = std::max(peak, std::abs(int{left[f]}));
        bool crossed = (left[f - 1] < 0) != (left[f] < 0);
        if (crossed) {
            halves.push_back({f - start, peak});
            start = f;
            peak = 0;
        }
    }
    ASSERT_GE(halves.size(), 6u);
    for (std::size_t i = 1; i + 1 < halves.size(); ++i) { // the last half may be cut by the fade
        EXPECT_GE(halves[i].frames, halves[i - 1].frames) << "half cycle " << i << " rises in pitch";
        if (i >= 2) {
            EXPECT_LE(halves[i].peak, halves[i - 1].peak) << "half cycle " << i << " grows louder";
        }
    }
    EXPECT_GT(halves[halves.size() - 2].frames, 2 * halves[0].frames) << "a clear fall in pitch";
}

TEST(DrumSample, EveryBuildWritesTheSameBytes) {
    std::string folder = runGenerator(DRUM_SAMPLE_TOOL, "/kick.wav");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fileBytes(folder + "/kick.wav"), fileBytes(drumPath));
    std::filesystem::remove_all(folder);
}
