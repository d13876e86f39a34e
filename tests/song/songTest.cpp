// The song record: its file layout and its defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "song/song.h"

// Byte positions of the file layout, computed from the record's address so they hold for the
// image a song file is.
static std::size_t at(const void* field) {
    return static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&song);
}

TEST(SongRecord, LandmarksOfTheFileLayout) {
    EXPECT_EQ(sizeof(Song), 45260u);
    EXPECT_EQ(sizeof(Track), 1048u);
    for (int s = 0; s < slotCount; ++s) EXPECT_EQ(at(song.sampleNames[s]), 20u * s);
    EXPECT_EQ(at(song.reserved), 80u);
    EXPECT_EQ(at(&song.tempo), 400u);
    for (int n = 0; n < trackCount; ++n) {
        EXPECT_EQ(at(&song.tracks[n]), 404u + 1048u * n);
        EXPECT_EQ(at(song.trackNames[n]), 44420u + 20u * n);
    }
    EXPECT_EQ(at(&song.tracks[drumTrack].on), 42336u);
}

TEST(SongRecord, DefaultsTouchOnlyLengthVolumeAndSample) {
    static uint8_t before[sizeof(Song)];
    std::memset(&song, 0xA5, sizeof song);
    std::memcpy(before, &song, sizeof song);
    applyTrackDefaults();
    const auto* after = reinterpret_cast<const uint8_t*>(&song);
    for (std::size_t i = 0; i < sizeof(Song); ++i) {
        bool isDefaulted = false;
        if (i >= 404 && i < 44420) {
            std::size_t inTrack = (i - 404) % 1048;
            isDefaulted = inTrack < 8 || (inTrack >= 20 && inTrack < 24);
        }
        if (!isDefaulted) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    for (const Track& t : song.tracks) {
        EXPECT_EQ(t.length, 4);
        EXPECT_EQ(t.volume, 128);
        EXPECT_EQ(t.sample, 0);
    }
}
