// A song load in the running instrument: the demo plays through SDL's real audio thread (the
// disk driver calls it back to back) while a song with one slow sample loads. The main loop
// runs its passes meanwhile, the song that plays stays whole on the screen, in a save and in a
// recovery file, and the song switches over whole: the same record, slots and loops as a load in
// place gives, and loops as the plain model renders them. Labelled tsan: in the ThreadSanitizer
// build any race fails these tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "app/sampleCommand.h"
#include "app/songCommands.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/recovery.h"
#include "song/sampleLoads.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"
#include "tests/app/workFolder.h"
#include "tests/e2e/reference.h"

namespace {

Bytes recordBytes() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&song);
    return Bytes(bytes, bytes + songBytes);
}

// The slots and the loops against the plain model: each slot holds its file's audio, and every
// loop of tracks 0 to 40 is the model's for the record at its tempo.
std::string loopsDifferFromModel() {
    Bytes slots[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        const std::string name(song.sampleNames[s], strnlen(song.sampleNames[s], nameBytes));
        if (name == "slow.wav") slots[s] = Bytes(mainSampleLen[s], 0);
        else if (!name.empty()) slots[s] = wavData(fileBytes(name));
        if (slots[s] != Bytes(mainSample[s], mainSample[s] + mainSampleLen[s])) return "slot " + std::to_string(s + 1);
    }
    const std::vector<RefTrack> model = refTracks(song, slots, wavData(fileBytes("drum_sample.wav")));
    if (loopLength != refLoopLength(song.tempo)) return "loopLength " + std::to_string(loopLength);
    for (int t = 0; t <= drumTrack; ++t)
        if (loop[t] == nullptr || !std::equal(model[t].loop.begin(), model[t].loop.end(), loop[t]))
            return "track " + std::to_string(t + 1) + "'s loop";
    return {};
}

// The program started up in a folder with the demo kit and "slowdemo.lll": the demo at the
// slowest tempo with its fourth slot on a slow sample and a name of its own for track 1.
class SongLoadLive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
        folder = makeWorkFolder(true, false);
        for (const char* name : {"demo.lll", "beat.wav", "bass.wav", "chords.wav", "lead.wav", "drum_sample.wav"})
            std::filesystem::copy_file(std::filesystem::path(GARNOVE_RUN_DIR) / name, folder / name);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        // Ten minutes of 48 kHz 24-bit mono: seconds of resampling, the slowest sample there is.
        ASSERT_NO_FATAL_FAILURE(writeSilentWav("slow.wav", 48000, 1, 24, 600 * 48000));
        Bytes slow = fileBytes("demo.lll");
        ASSERT_EQ(slow.size(), songBytes);
        Song& record = *reinterpret_cast<Song*>(slow.data());
        std::memset(record.sampleNames[3], 0, nameBytes);
        std::strcpy(record.sampleNames[3], "slow.wav");
        std::strcpy(record.trackNames[0], "slow song");
        record.tempo = minTempo; // its loops take a while to render too
        std::ofstream("slowdemo.lll", std::ios::binary).write(reinterpret_cast<const char*>(slow.data()), songBytes);
        ASSERT_EQ(startUp(), startedUp);
        loadSongFrom("demo");
        ASSERT_STREQ(currentFile, "demo.lll");
        startStopSequencer(); // the demo plays
    }
    void TearDown() override {
        shutDown();
        if (chdir("/") == 0) std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

} // namespace

TEST_F(SongLoadLive, TheMainLoopRunsWhileASongLoadsAndTheSongSwitchesOverWhole) {
    muteToggle(5); // a change the demo's file does not have: a recovery file would hold it
    const Bytes before = recordBytes();
    ASSERT_TRUE(differsFromSaved(song));

    startSongLoadFrom("slowdemo");
    ASSERT_TRUE(songLoadPending()) << "ten minutes of 24-bit audio to resample came in at once";
    int passes = 0;
    const char* shownFile = "demo.lll";
    while (songLoadPending()) {
        mainLoopPass();
        ++passes;
        if (!songLoadPending()) break; // switched over in this pass
        ASSERT_EQ(recordBytes(), before) << "pass " << passes << ": the song that plays changed during the load";
        ASSERT_STREQ(currentFile, shownFile);
        // Until it is saved a recovery file would write it; once saved, nothing.
        ASSERT_EQ(differsFromSaved(song), passes < 3) << "pass " << passes;
        if (passes == 2) {
            saveSongAs("during");
            EXPECT_EQ(fileBytes("during.lll"), before) << "a save during the load wrote another song";
            shownFile = "during.lll";
        }
    }
    EXPECT_GE(passes, 3) << "the main loop waited for the load";
    // The loops at the song's tempo, where their renders took longer than the switch's wait,
    // come with a later pass.
    for (int more = 0; tempoChangePending() && more < 500; ++more) mainLoopPass();
    EXPECT_TRUE(playing.load()) << "the transport stopped";

    EXPECT_STREQ(currentFile, "slowdemo.lll");
    EXPECT_STREQ(song.trackNames[0], "slow song");
    EXPECT_STREQ(song.sampleNames[3], "slow.wav");
    EXPECT_FALSE(differsFromSaved(song)) << "the loaded song is not kept as saved";
    EXPECT_EQ(loopsDifferFromModel(), "");
    // What a load in place gives.
    const Bytes switched = recordBytes();
    ASSERT_TRUE(loadSongFile("slowdemo.lll"));
    ASSERT_TRUE(changeTempo(song.tempo));
    EXPECT_EQ(recordBytes(), switched);
    EXPECT_EQ(loopsDifferFromModel(), "");
}

TEST_F(SongLoadLive, ASecondLoadReplacesTheFirstAndAnFKeyLoadFollowsTheSong) {
    Bytes demo = fileBytes("demo.lll");
    Track& drum = reinterpret_cast<Song*>(demo.data())->tracks[drumTrack];
    drum.on = 1; // as every load leaves the drum channel
    drum.volume = 128;

    // An F-key load typed during a load that a second one replaces goes with it.
    startSongLoadFrom("slowdemo");
    ASSERT_TRUE(songLoadPending());
    startSampleNamed(0, "chords");
    startSongLoadFrom("demo");
    waitForSongLoad();
    EXPECT_EQ(recordBytes(), demo) << "the second load did not give the demo";
    EXPECT_STREQ(currentFile, "demo.lll");
    EXPECT_FALSE(sampleLoadPending(0));
    EXPECT_EQ(loopsDifferFromModel(), "");

    // One that follows a load lands on the song loaded, as if typed after it.
    startSongLoadFrom("slowdemo");
    ASSERT_TRUE(songLoadPending());
    startSampleNamed(0, "chords");
    EXPECT_STREQ(song.sampleNames[0], "beat.wav") << "the song that plays took the F-key's name";
    waitForSongLoad();
    waitForSampleLoad(0);
    EXPECT_STREQ(song.sampleNames[0], "chords.wav");
    EXPECT_STREQ(song.trackNames[0], "slow song");
    EXPECT_EQ(Bytes(mainSample[0], mainSample[0] + mainSampleLen[0]), wavData(fileBytes("chords.wav")));

    // The slow load the second one replaced never lands.
    const Bytes after = recordBytes();
    startSongLoadFrom("slowdemo");
    startSongLoadFrom("demo");
    waitForSongLoad();
    stopSampleLoads(); // the replaced load's threads have ended
    for (int pass = 0; pass < 3; ++pass) mainLoopPass();
    EXPECT_EQ(recordBytes(), demo);
    EXPECT_STREQ(song.sampleNames[3], "lead.wav");
    EXPECT_EQ(loopsDifferFromModel(), "");
    EXPECT_NE(after, demo);
}
