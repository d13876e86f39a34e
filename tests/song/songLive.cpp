// Song loads against a live audio thread: SDL's disk driver writes to /dev/null with no delay,
// so the callback runs back to back while loads replace the record. Labelled tsan: in the
// ThreadSanitizer build any race fails these tests.
#include "songFixture.h"

#include <climits>
#include <random>

#include "app/instrument.h"
#include "app/songCommands.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "screen/mainScreen.h"
#include "song/songFile.h"
#include "tests/audio/audioFixture.h"

namespace {

class SongLive : public SongFolderTest {
protected:
    void SetUp() override {
        SongFolderTest::SetUp();
        ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
        openHeadlessScreen();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        // As start-up does it: the device runs before any loop exists.
        openAudio();
        SDL_PauseAudio(0);
        seqMode.store(true);
        startUpSong();
        measure.store(5);
    }
    void TearDown() override {
        SDL_CloseAudio();
        TTF_Quit();
        SDL_Quit();
        SongFolderTest::TearDown();
    }
};

// Slots of every kind the render meets: long, exactly one loop, shorter than a slice, one frame.
void writeSlotFiles() {
    std::vector<int16_t> ramp(1000000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 7);
    writeWav("a.wav", ramp);
    writeWav("b.wav", levelSamples(176400, 3000));
    writeWav("c.wav", levelSamples(250, -2000));
    writeWav("d.wav", levelSamples(1, 1));
}

} // namespace

TEST_F(SongLive, ALoadKeepsTheModeAndThePosition) {
    writeSlotFiles();
    Bytes file = freshSongImage();
    std::strcpy(reinterpret_cast<char*>(&file[0]), "a.wav");
    for (int t = 0; t < 41; ++t)
        for (int step = 0; step < 1024; step += 1 + t % 3) file[404 + 1048 * t + 24 + step] = 1;
    writeBytes("tune.lll", file);

    struct Row {
        const char* name;
        bool sequencer;
        bool play;
    } rows[] = {{"sequencer playing", true, true}, {"sequencer stopped", true, false}, {"performance", false, false}};
    for (const Row& row : rows) {
        // Into each state by the transport's own commands: sequencer, stopped at step 300.
        if (seqMode.load()) rewindTransport();
        else toggleMode();
        startAtStep(300);
        haltTransport();
        if (row.play) startAtStep(totalMeasure.load());
        if (!row.sequencer) toggleMode();
        const uint32_t stepBefore = totalMeasure.load();
        const int32_t measureBefore = measure.load();
        loadSongFrom("tune");
        EXPECT_STREQ(currentFile, "tune.lll");
        EXPECT_EQ(seqMode.load(), row.sequencer) << row.name;
        EXPECT_EQ(playing.load(), row.play) << row.name;
        if (row.play || !row.sequencer) {
            EXPECT_GE(totalMeasure.load(), stepBefore) << row.name << ": goes on from where it was";
            EXPECT_GE(measure.load(), measureBefore) << row.name;
        } else {
            EXPECT_EQ(totalMeasure.load(), stepBefore) << row.name << ": stays where it was";
        }
        EXPECT_TRUE(trackOn(drumTrack)) << row.name;
    }
}

namespace {

// A file that a person or a fault could leave behind: pure noise of any length, or a sound song
// with a few bytes or fields broken.
Bytes strangeImage(std::mt19937& random, const Bytes& sound) {
    auto pick = [&](uint32_t n) { return random() % n; };
    if (pick(4) == 0) {
        Bytes noise(pick(46000));
        for (auto& b : noise) b = static_cast<uint8_t>(random());
        // Most noise tempos clamp to 15 or 999; the loops of slow tempos take long to build, so
        // most noise gets a fast one.
        if (noise.size() >= 404 && pick(8) != 0) putLe32(noise, 400, 240 + pick(760));
        return noise;
    }
    Bytes image = sound;
    const int32_t extremes[] = {INT_MIN, -1, 0, 1, 3, 4, 5, 14, 15, 255, 256, 999, 1000, 44101, INT_MAX};
    if (pick(30) == 0) putLe32(image, 400, static_cast<uint32_t>(extremes[pick(15)]));
    for (uint32_t k = pick(6); k > 0; --k) {
        std::size_t track = 404 + 1048 * pick(42);
        switch (pick(5)) {
        case 0: image[pick(45260)] = static_cast<uint8_t>(random()); break;
        case 1: putLe32(image, track + 4 * pick(6), static_cast<uint32_t>(extremes[pick(15)])); break;
        case 2: putLe32(image, track + 16, static_cast<uint32_t>(random())); break;
        case 3: std::memset(&image[pick(4) * 20], 'a' + static_cast<int>(pick(26)), 20); break;
        case 4: std::memset(&image[44420 + 20 * pick(42)], 'a' + static_cast<int>(pick(26)), 20); break;
        }
    }
    if (pick(10) == 0) image.resize(pick(45260));
    return image;
}

} // namespace

TEST_F(SongLive, StrangeFilesLoadPlayAndDraw) {
    writeSlotFiles();
    Bytes sound = freshSongImage();
    putLe32(sound, 400, 480); // short loops, quick to build
    const char* names[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    for (int s = 0; s < 4; ++s) std::strcpy(reinterpret_cast<char*>(&sound[20 * s]), names[s]);
    std::mt19937 random(2024);
    for (int t = 0; t < 41; ++t) {
        std::size_t track = 404 + 1048 * t;
        putLe32(sound, track, t % 4);
        putLe32(sound, track + 20, 1u << (t % 6));
        putLe32(sound, track + 16, static_cast<uint32_t>(random()) & ~3u);
        sound[track + 12] = static_cast<uint8_t>(t % 2);
        for (int step = 0; step < 1024; ++step) sound[track + 24 + step] = static_cast<uint8_t>(random() % 2);
    }

    static uint8_t stream[32768];
    const int images = 2000;
    for (int i = 0; i < images; ++i) {
        writeBytes("strange.lll", strangeImage(random, sound));
        loadSongFrom("strange");
        ASSERT_STREQ(currentFile, "strange.lll");
        ASSERT_GE(song.tempo, 15);
        ASSERT_LE(song.tempo, 999);
        ASSERT_EQ(loopLength, loopLengthForTempo(song.tempo));
        for (int t = 0; t <= drumTrack; ++t) {
            ASSERT_GE(song.tracks[t].sample, 0);
            ASSERT_LT(song.tracks[t].sample, 4);
            ASSERT_GE(song.tracks[t].length, 1);
            ASSERT_GE(song.tracks[t].volume, 0);
            ASSERT_LE(song.tracks[t].volume, 255);
            ASSERT_NE(std::memchr(song.trackNames[t], 0, nameBytes), nullptr);
        }

        // Render again, play in the mode the thread is not in, and draw.
        const int track = static_cast<int>(random() % 40);
        if (i % 2 == 0) incLength(track);
        else incLoop(track, 20);
        // Through the transport's states: performance, sequencer stopped, sequencer playing.
        switch (i % 3) {
        case 0: toggleMode(); break;
        case 1: startStopSequencer(); break;
        case 2:
            playFromCursorOrHalt(
                stepUnder(6 + static_cast<int>(random() % 64), static_cast<uint32_t>(random() % 1100)));
            break;
        }
        SDL_LockAudio();
        callback(nullptr, stream, sizeof stream);
        SDL_UnlockAudio();
        drawMainScreen(static_cast<int>(random() % 41), static_cast<int>(random() % 70));
    }
}
