// The generated demo kit: the four loops, the song that uses them, and the same bytes on every
// build.
#include "generatedAssets.h"

#include <cstring>

#include "song/song.h"

namespace {

// The order is the slot order: entry s is compared with the sample name of slot s.
const char* const loopNames[] = {"beat.wav", "bass.wav", "chords.wav", "lead.wav"};

// A file that is missing or not exactly the size of a Song gives an all-zero song rather than a
// failure, so the caller's expectations have to catch it.
Song demoSong() {
    Song demo{};
    std::vector<uint8_t> bytes = fileBytes(GARNOVE_RUN_DIR "/demo.lll");
    if (bytes.size() == sizeof(Song)) std::memcpy(&demo, bytes.data(), sizeof(Song));
    return demo;
}

// Counts the drum channel too, hence the inclusive bound; a track's on flag plays no part.
int soundingTracks(const Song& demo, int step) {
    int sounding = 0;
    for (int t = 0; t <= drumTrack; ++t) sounding += demo.tracks[t].pattern[step] != 0;
    return sounding;
}

} // namespace

TEST(DemoKit, FourLoopsOfEightBeatsInTheDeviceFormat) {
    for (const char* name : loopNames) {
        LoadedWav wav = loadWithSdl(std::string(GARNOVE_RUN_DIR "/") + name);
        expectDeviceFormat(wav, name);
        // 8 beats of 0.5 s at 44100 frames a second and 4 bytes a frame.
        EXPECT_EQ(wav.bytes, 705600u) << name << ": eight beats at 120 beats per minute";
        int loudest = 0;
        // In int, -32768 counts as 32768 and fails the clipping limit too.
        for (int16_t s : wav.samples) loudest = std::max(loudest, std::abs(int{s}));
        EXPECT_GT(loudest, 8000) << name;
        EXPECT_LT(loudest, 32767) << name << ": nothing clipped";
    }
}

TEST(DemoKit, TheSongUsesTheLoops) {
    ASSERT_EQ(fileBytes(GARNOVE_RUN_DIR "/demo.lll").size(), 45260u);
    Song demo = demoSong();
    EXPECT_EQ(demo.tempo, 120);
    for (int s = 0; s < slotCount; ++s) EXPECT_STREQ(demo.sampleNames[s], loopNames[s]);
    // Every slot is cut up by at least two named tracks in different ways.
    for (int s = 0; s < slotCount; ++s) {
        std::vector<std::pair<int32_t, uint32_t>> cuts;
        for (int t = 0; t < sampleTrackCount; ++t) {
            const Track& track = demo.tracks[t];
            if (track.sample != s || demo.trackNames[t][0] == '\0') continue;
            // A frame is 4 bytes; any other offset would start in the middle of one.
            EXPECT_EQ(track.offset % 4, 0u) << demo.trackNames[t];
            // The last start that leaves room for a whole slice: length 4 gives 705600 - 176400 =
            // 529200. Length 1 gives 0, so offset 0 is allowed separately.
            const uint32_t range = 705600u - 705600u / track.length;
            EXPECT_TRUE(track.offset == 0 || track.offset < range) << demo.trackNames[t] << ": inside the range";
            cuts.emplace_back(track.length, track.offset);
        }
        // unique drops only neighbouring duplicates, so the cuts must be sorted first.
        std::sort(cuts.begin(), cuts.end());
        EXPECT_GE(std::unique(cuts.begin(), cuts.end()) - cuts.begin(), 2) << loopNames[s];
    }
}

TEST(DemoKit, ThePatternBuildsUpAndBreaksDown) {
    Song demo = demoSong();
    int most = 0;
    int mostAt = 0;
    for (int step = 0; step < 64; ++step) {
        // Strictly greater, so mostAt stays at the first step of the peak: 7 tracks at step 24.
        if (soundingTracks(demo, step) > most) {
            most = soundingTracks(demo, step);
            mostAt = step;
        }
    }
    EXPECT_GE(most, 6);
    EXPECT_LT(soundingTracks(demo, 0), most - 3) << "it starts small";
    EXPECT_GT(mostAt, 8) << "and builds up";
    EXPECT_LT(soundingTracks(demo, 63), most - 3) << "and ends small";
    bool breaksDown = false;
    // Stops before step 56 so that the thin ending cannot pass for the breakdown.
    for (int step = mostAt; step < 56; ++step) breaksDown |= soundingTracks(demo, step) <= 2;
    EXPECT_TRUE(breaksDown) << "a breakdown after the peak";
    for (int step = 64; step < patternSteps; ++step) ASSERT_EQ(soundingTracks(demo, step), 0) << step;
}

TEST(DemoKit, EveryBuildWritesTheSameBytes) {
    std::string folder = runGenerator(DEMO_KIT_TOOL, "");
    // Going on with an empty folder would compare against files in the root directory.
    ASSERT_FALSE(folder.empty());
    for (const char* name : {"beat.wav", "bass.wav", "chords.wav", "lead.wav", "demo.lll"})
        EXPECT_EQ(fileBytes(folder + "/" + name), fileBytes(std::string(GARNOVE_RUN_DIR "/") + name)) << name;
    std::filesystem::remove_all(folder);
}
