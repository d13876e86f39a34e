// Sample loads on threads of their own: a long load leaves the main thread free and the slot as
// it was until it is swapped in; a second load on the slot replaces it; a failed one marks the
// name; a song load drops the loads still running.
#include "tests/song/songFixture.h"

#include "song/sampleLoads.h"

namespace {

class SampleLoads : public SongFolderTest {
protected:
    void SetUp() override {
        SongFolderTest::SetUp();
        writeWav("short.wav", levelSamples(1000, 11));
        writeWav("other.wav", levelSamples(3000, 22));
        // Ten minutes of 48 kHz mono silence: seconds of resampling. And a rate no load takes.
        writeSilence("long.wav", 48000, 600 * 48000);
        writeSilence("fast.wav", 1000000, 1000);
    }
    // 16-bit mono silence at `rate`, as a hole in the file.
    static void writeSilence(const char* name, uint32_t rate, uint32_t frames) {
        Bytes head(44, 0);
        std::memcpy(head.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
        const uint32_t fields[] = {16, 1 | 1u << 16, rate, 2 * rate, 2 | 16u << 16};
        for (std::size_t i = 0; i < std::size(fields); ++i) putLe32(head, 16 + 4 * i, fields[i]);
        std::memcpy(head.data() + 36, "data", 4);
        putLe32(head, 40, 2 * frames);
        putLe32(head, 4, 36 + 2 * frames);
        writeBytes(name, head);
        ASSERT_EQ(truncate(name, 44 + 2 * off_t{frames}), 0);
    }
    void TearDown() override {
        stopSampleLoads();
        emptySlots();
        SongFolderTest::TearDown();
    }
    // Names the slot's file and waits for its load.
    static void loadNow(int slot, const char* name) {
        std::strcpy(song.sampleNames[slot], name);
        startSampleLoad(slot, 0);
        waitForSampleLoad(slot);
    }
};

} // namespace

TEST_F(SampleLoads, ALongLoadLeavesTheSlotUntilItEndsAndASecondLoadReplacesIt) {
    loadNow(0, "short.wav");
    ASSERT_EQ(mainSampleLen[0], 4000u);
    uint8_t* const shortData = mainSample[0];

    std::strcpy(song.sampleNames[0], "long.wav");
    startSampleLoad(0, 0);
    EXPECT_TRUE(sampleLoadPending(0));
    EXPECT_FALSE(finishSampleLoads()) << "ten minutes to resample are not done at once";
    EXPECT_EQ(mainSample[0], shortData) << "the slot plays on from its old data meanwhile";
    EXPECT_STREQ(song.sampleNames[0], "long.wav") << "the name is stored before the file is read";

    std::strcpy(song.sampleNames[0], "other.wav");
    startSampleLoad(0, 0);
    waitForSampleLoad(0);
    EXPECT_FALSE(sampleLoadPending(0));
    EXPECT_EQ(mainSampleLen[0], 12000u);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(mainSample[0])[0], 22);
    EXPECT_STREQ(song.sampleNames[0], "other.wav");

    uint8_t* const otherData = mainSample[0];
    stopSampleLoads(); // the long load, replaced, ends without landing
    EXPECT_FALSE(finishSampleLoads());
    EXPECT_EQ(mainSample[0], otherData);
    EXPECT_EQ(mainSampleLen[0], 12000u);
}

TEST_F(SampleLoads, AFailedLoadMarksTheNameAndKeepsTheData) {
    for (const char* name : {"missing.wav", "fast.wav"}) {
        SCOPED_TRACE(name);
        loadNow(2, "short.wav");
        uint8_t* const data = mainSample[2];
        loadNow(2, name);
        EXPECT_STREQ(song.sampleNames[2], "!error!");
        EXPECT_EQ(mainSample[2], data);
        EXPECT_EQ(mainSampleLen[2], 4000u);
    }
}

TEST_F(SampleLoads, ASongLoadDropsTheLoadsStillRunning) {
    for (int s = 0; s < slotCount; ++s) {
        std::strcpy(song.sampleNames[s], "long.wav");
        startSampleLoad(s, 0);
    }
    dropSampleLoads();
    for (int s = 0; s < slotCount; ++s) std::strcpy(song.sampleNames[s], "song.wav");
    stopSampleLoads();
    EXPECT_FALSE(finishSampleLoads());
    for (int s = 0; s < slotCount; ++s) {
        EXPECT_EQ(mainSample[s], nullptr) << "slot " << s + 1;
        EXPECT_STREQ(song.sampleNames[s], "song.wav") << "slot " << s + 1;
    }
}
