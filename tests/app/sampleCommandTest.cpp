// The F1 to F4 command: the typed name, the file it opens, the slot it fills or marks, and the
// prompt that asks for it.
#include "tests/song/songFixture.h"

#include "audio/loops.h"
#include "audio/tempo.h"
#include "app/sampleCommand.h"
#include "song/sampleLoads.h"
#include "song/samples.h"
#include "song/song.h"

namespace {

// Provides three files of different lengths, so the byte count alone tells which one was opened. A
// sample takes 4 bytes, which makes them 8000, 12000 and 16000 bytes long.
class SampleCommand : public SongFolderTest {
protected:
    void SetUp() override {
        SongFolderTest::SetUp();
        song.tempo = startTempo;
        applyTrackDefaults();
        writeWav("kick.wav", levelSamples(2000, 11));
        // Exists so that typing "kick.wav" has a file to find: the extension is added even when it
        // was typed.
        writeWav("kick.wav.wav", levelSamples(3000, 22));
        writeWav("abcdefghijklmno.wav", levelSamples(4000, 33));
    }
};

} // namespace

// The step after the prompt: which name is stored, and which file is opened.
TEST_F(SampleCommand, TypedTextGetsWavAppendedAndIsOpened) {
    struct Row {
        const char* typed;
        const char* stored;
        uint32_t bytes; // 0: the load fails
    } rows[] = {
        {"kick", "kick.wav", 8000},
        {"kick.wav", "kick.wav.wav", 12000},
        {"abcdefghijklmno", "abcdefghijklmno.wav", 16000},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno.wav", 16000}, // cut to 15 characters
        {"nothere", "!error!", 0},
        {"", "!error!", 0}, // the file ".wav"
    };
    for (const Row& row : rows) {
        // Fills the names of all slots, so text from the previous row cannot pass for a new result
        // and a write beyond slot 1 shows in slot 2.
        std::memset(song.sampleNames, 0x7F, sizeof song.sampleNames);
        // Empties the slot between rows. A failed load keeps the old data, so without this the
        // rows expecting 0 bytes would see the length from the row before.
        std::free(mainSample[1]);
        mainSample[1] = nullptr;
        mainSampleLen[1] = 0;
        loadSampleNamed(1, row.typed);
        EXPECT_STREQ(song.sampleNames[1], row.stored) << row.typed;
        EXPECT_EQ(mainSampleLen[1], row.bytes) << row.typed;
        EXPECT_EQ(song.sampleNames[2][0], 0x7F) << row.typed << ": the next name is untouched";
    }
}

TEST_F(SampleCommand, AFailedLoadKeepsTheSlotAndEveryLoop) {
    loadSampleNamed(0, "kick");
    uint8_t* data = mainSample[0];
    changeTempo(120);
    std::vector<Bytes> loops;
    for (int t = 0; t < sampleTrackCount; ++t) {
        ASSERT_NE(loop[t], nullptr);
        // Copies the bytes, because a pointer would still match itself if the loop were rendered
        // again in place.
        loops.emplace_back(loop[t], loop[t] + loopLength);
    }
    loadSampleNamed(0, "nothere");
    EXPECT_STREQ(song.sampleNames[0], "!error!");
    // The same address, not just the same length, shows that the old buffer was kept and not
    // replaced by another.
    EXPECT_EQ(mainSample[0], data);
    EXPECT_EQ(mainSampleLen[0], 8000u);
    for (int t = 0; t < sampleTrackCount; ++t)
        EXPECT_TRUE(std::equal(loops[t].begin(), loops[t].end(), loop[t])) << "track " << t;
}

// Level 6400 rendered at 80/128 is 4000; level 12800 is 8000.
TEST_F(SampleCommand, ATrackSoundsTheSameUntilItsLoopIsRenderedAgain) {
    writeWav("soft.wav", levelSamples(400000, 6400));
    writeWav("loud.wav", levelSamples(400000, 12800));
    loadSampleNamed(0, "soft");
    // Renders the loops from soft.wav. The later load of loud.wav replaces the slot's data but
    // must not touch these.
    changeTempo(120);
    const auto* before = reinterpret_cast<const int16_t*>(loop[3]);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before[0], 4000);
    loadSampleNamed(0, "loud");
    ASSERT_STREQ(song.sampleNames[0], "loud.wav");
    // Fetched again instead of reusing before, since a render may have put another buffer in
    // place. The same goes for renewed.
    const auto* kept = reinterpret_cast<const int16_t*>(loop[3]);
    EXPECT_EQ(kept[0], 4000);
    // loopLength counts bytes and a value takes two, so this is the last one in the loop. Checking
    // both ends shows that no part was renewed.
    EXPECT_EQ(kept[loopLength / 2 - 1], 4000);
    // Takes the length from 4 to 8, which renders track 3 again and so picks up the louder sample.
    incLength(3);
    const auto* renewed = reinterpret_cast<const int16_t*>(loop[3]);
    EXPECT_EQ(song.tracks[3].length, 8);
    EXPECT_EQ(renewed[0], 8000);
    EXPECT_EQ(renewed[loopLength / 2 - 1], 8000);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(loop[4])[0], 4000) << "other tracks keep their loops";
}

// The whole command, typed at the prompt.
class SampleCommandPrompt : public SampleCommand {
protected:
    void SetUp() override {
        SampleCommand::SetUp();
        openHeadlessScreen();
    }
    void TearDown() override {
        // The font library and SDL are closed before the base class cleans up, in the reverse
        // order of SetUp.
        TTF_Quit();
        SDL_Quit();
        SampleCommand::TearDown();
    }
};

TEST_F(SampleCommandPrompt, F1WithKickStoresKickWav) {
    // The keys must be queued before the call, because loadSample runs the prompt itself and reads
    // them from there. The \r is Return.
    pushKeys("kick\r");
    loadSample(0);
    waitForSampleLoad(0); // the command waits a moment only; a loaded machine may need longer
    EXPECT_STREQ(song.sampleNames[0], "kick.wav");
    EXPECT_EQ(mainSampleLen[0], 8000u);
    pushKeys("kick.wav\r");
    loadSample(3);
    waitForSampleLoad(3);
    EXPECT_STREQ(song.sampleNames[3], "kick.wav.wav");
    EXPECT_EQ(mainSampleLen[3], 12000u);
}

TEST_F(SampleCommandPrompt, TypingStopsAtFifteenCharacters) {
    // Of the 19 letters typed, the last four are dropped and Return still confirms.
    pushKeys("abcdefghijklmnopqrs\r");
    loadSample(1);
    waitForSampleLoad(1);
    EXPECT_STREQ(song.sampleNames[1], "abcdefghijklmno.wav");
    EXPECT_EQ(mainSampleLen[1], 16000u);
}

TEST_F(SampleCommandPrompt, EscapeChangesNothing) {
    // Fills the slot first, so there is a name and a buffer to lose. Confirmed with Return,
    // "nothere" would have changed the name to "!error!".
    loadSampleNamed(2, "kick");
    uint8_t* data = mainSample[2];
    pushKeys("nothere\x1b");
    loadSample(2);
    waitForSampleLoad(2);
    EXPECT_STREQ(song.sampleNames[2], "kick.wav");
    EXPECT_EQ(mainSample[2], data);
    EXPECT_EQ(mainSampleLen[2], 8000u);
}

TEST_F(SampleCommandPrompt, AMissingFileShowsError) {
    pushKeys("nothere\r");
    loadSample(1);
    waitForSampleLoad(1);
    EXPECT_STREQ(song.sampleNames[1], "!error!");
    // The slot was empty before, and a failed load leaves it so.
    EXPECT_EQ(mainSample[1], nullptr);
}
