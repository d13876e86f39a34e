// The song commands with the demo kit: what a session of keys leaves in a saved song, and that
// the song saved sounds as the one that played.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/songCommands.h"
#include "audio/render.h"
#include "audio/startState.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"
#include "song/wavLoad.h"
#include "tests/testFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes recordBytes() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&song);
    return Bytes(bytes, bytes + songBytes);
}

// The demo's 64 steps as the sequencer plays them from step 0.
Bytes demoMixdown() {
    Bytes sound;
    playRange(
        {0, 64}, -1,
        [&](const uint8_t* bytes, std::size_t count) {
            sound.insert(sound.end(), bytes, bytes + count);
            return true;
        },
        nullptr);
    return sound;
}

// A scratch folder holding the demo kit and the drum sample; the engine as start-up leaves it,
// without a device.
class DemoSession : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeScratchFolder("demo");
        ASSERT_FALSE(folder.empty());
        for (const char* name : {"demo.lll", "beat.wav", "bass.wav", "chords.wav", "lead.wav", "drum_sample.wav"})
            std::filesystem::copy_file(std::filesystem::path(GARNOVE_RUN_DIR) / name, folder / name);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        ASSERT_TRUE(loadWavFile("drum_sample.wav", &drumSample, &drumSampleLen));
        resetToStartUp();
    }
    void TearDown() override {
        if (chdir("/") == 0) std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

} // namespace

// Down to the slowest tempo and back, key by key: on the way the demo's slices are reduced
// into smaller ranges (track 3's 352800 at tempo 60) and its samples become shorter than their
// slices, yet at 120 again it plays and saves as loaded.
TEST_F(DemoSession, ATempoWalkToTheSlowestAndBackKeepsTheSong) {
    loadSongFrom("demo");
    ASSERT_EQ(song.tempo, 120);
    ASSERT_EQ(song.tracks[2].offset, 352800u);
    const Bytes loaded = recordBytes();
    const Bytes sound = demoMixdown();

    while (song.tempo > minTempo) handleKey(SDLK_MINUS);
    while (song.tempo < 120) handleKey(SDLK_EQUALS);
    saveSongAs("walked");
    ASSERT_STREQ(currentFile, "walked.lll");
    // The tempo keys switch the drum channel on at unity, as the load already did.
    EXPECT_EQ(fileBytes("walked.lll"), loaded);
    Bytes demo = fileBytes("demo.lll");
    ASSERT_EQ(demo.size(), songBytes);
    Track& drum = reinterpret_cast<Song*>(demo.data())->tracks[drumTrack];
    drum.on = 1;
    drum.volume = 128;
    EXPECT_EQ(fileBytes("walked.lll"), demo) << "the saved song is not the demo";
    EXPECT_TRUE(demoMixdown() == sound) << "the demo sounds different after the walk";
}
