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
#include "app/sampleCommand.h"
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

// A typo at a sample prompt marks the slot "!error!" while its sample plays on; the saved song
// names that sample, and loaded back it sounds the same. A slot with no sample keeps the mark.
TEST_F(DemoSession, ASaveAfterAFailedSampleLoadNamesTheSampleThatPlays) {
    loadSongFrom("demo");
    const Bytes loaded = recordBytes();
    const Bytes sound = demoMixdown();

    loadSampleNamed(2, "nosuch");
    EXPECT_STREQ(song.sampleNames[2], "!error!") << "the status line shows the failure";
    saveSongAs("after");
    ASSERT_STREQ(currentFile, "after.lll");
    EXPECT_STREQ(song.sampleNames[2], "!error!") << "the save changed what the status line shows";
    EXPECT_EQ(fileBytes("after.lll"), loaded);
    loadSongFrom("after");
    EXPECT_STREQ(song.sampleNames[2], "chords.wav");
    EXPECT_TRUE(demoMixdown() == sound) << "the saved song sounds different";

    // A sample loaded into the slot is the one named from then on, whatever failed before.
    loadSampleNamed(2, "nosuch");
    loadSampleNamed(2, "beat");
    loadSampleNamed(2, "nosuch");
    saveSongAs("beat");
    const Bytes beat = fileBytes("beat.lll");
    ASSERT_EQ(beat.size(), songBytes);
    EXPECT_STREQ(reinterpret_cast<const Song*>(beat.data())->sampleNames[2], "beat.wav");

    // After start-up nothing plays in a slot, and a failed load there is saved as it shows.
    resetToStartUp();
    loadSampleNamed(0, "nosuch");
    saveSongAs("fresh");
    const Bytes fresh = fileBytes("fresh.lll");
    ASSERT_EQ(fresh.size(), songBytes);
    EXPECT_STREQ(reinterpret_cast<const Song*>(fresh.data())->sampleNames[0], "!error!");
}
