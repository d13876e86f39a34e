// The sample slots and the drum sample: loads that replace, loads that fail, names without
// their end.
#include "songFixture.h"

#include "song/samples.h"
#include "song/song.h"

using SampleSlots = SongFolderTest;

TEST_F(SampleSlots, ALoadReplacesTheSlotsDataAndSize) {
    writeWav("a.wav", levelSamples(1000, 100));
    writeWav("b.wav", levelSamples(250, -7));
    std::strcpy(song.sampleNames[2], "a.wav");
    ASSERT_TRUE(loadSampleSlot(2));
    // Each sample written to the file takes four bytes in the slot, so 1000 of them give 4000.
    EXPECT_EQ(mainSampleLen[2], 4000u);
    std::strcpy(song.sampleNames[2], "b.wav");
    ASSERT_TRUE(loadSampleSlot(2));
    // An assertion that ends the test, because the reads below depend on this size: 1000 bytes
    // hold 500 16-bit values, so index 499 is the last.
    ASSERT_EQ(mainSampleLen[2], 1000u);
    const auto* samples = reinterpret_cast<const int16_t*>(mainSample[2]);
    EXPECT_EQ(samples[0], -7);
    EXPECT_EQ(samples[499], -7);
    for (int other : {0, 1, 3}) EXPECT_EQ(mainSample[other], nullptr);
}

TEST_F(SampleSlots, AFailedLoadLeavesTheSlotAsItWas) {
    writeWav("a.wav", levelSamples(1000, 100));
    writeBytes("junk.wav", Bytes(300, 0x55));
    std::strcpy(song.sampleNames[0], "a.wav");
    ASSERT_TRUE(loadSampleSlot(0));
    // Comparing the pointer as well as the length shows that a failed load did not swap in another
    // buffer.
    uint8_t* data = mainSample[0];
    for (const char* name : {"missing.wav", "junk.wav", ""}) {
        std::strcpy(song.sampleNames[0], name);
        EXPECT_FALSE(loadSampleSlot(0)) << name;
        EXPECT_EQ(mainSample[0], data) << name;
        EXPECT_EQ(mainSampleLen[0], 4000u) << name;
        EXPECT_STREQ(song.sampleNames[0], name) << "the caller marks the name, not the load";
    }
}

TEST_F(SampleSlots, ANameWithoutItsNulIsReadNoFurtherThanTwentyBytes) {
    writeWav("abcdefghijklmnopqrst", levelSamples(10, 1));
    std::memcpy(song.sampleNames[1], "abcdefghijklmnopqrst", nameBytes); // no NUL; slot 2's name follows
    // With these letters right behind the full 20-byte name, a read that ran on would look for
    // "abcdefghijklmnopqrstuvw", which does not exist, and the load would fail.
    std::strcpy(song.sampleNames[2], "uvw");
    EXPECT_TRUE(loadSampleSlot(1));
    EXPECT_EQ(mainSampleLen[1], 40u);
}

TEST_F(SampleSlots, TheDrumSampleKeepsItsTrueLength) {
    // This has to come before the successful load, since a later failure keeps the earlier length,
    // as the end of this test shows.
    EXPECT_FALSE(loadDrumSample()) << "no drum_sample.wav here yet";
    EXPECT_EQ(drumSample, nullptr);
    writeWav("drum_sample.wav", levelSamples(300, 9)); // far shorter than the longest hit
    ASSERT_TRUE(loadDrumSample());
    EXPECT_EQ(drumSampleLen, 1200u);
    std::filesystem::remove("drum_sample.wav");
    EXPECT_FALSE(loadDrumSample());
    EXPECT_EQ(drumSampleLen, 1200u);
}

TEST(SampleSlotsGenerated, TheBuiltDrumSampleLoads) {
    // The drum sample is found relative to the working directory, which stays changed for the
    // process after this test.
    ASSERT_EQ(chdir(GARNOVE_RUN_DIR), 0);
    ASSERT_TRUE(loadDrumSample());
    EXPECT_EQ(drumSampleLen, 44100u);
}
