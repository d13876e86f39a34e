// Performance mode from the keyboard: the mute keys and the drum key decide, buffer by buffer,
// which tracks the recorded sound holds.
#include "tests/e2e/harness.h"

#include <algorithm>
#include <cstring>

#include "song/song.h"
#include "tests/e2e/reference.h"

TEST_F(EndToEnd, PerformanceModeHearsATrackWhileItIsOnAndNotAfterItIsMuted) {
    Bytes drum = drumSignal();
    Bytes loopa = loopSignal(8 * 44100); // eight seconds: longer than a whole loop
    writeWav(path("drum_sample.wav"), drum);
    writeWav(path("loopa.wav"), loopa);
    copyFromRunDir("fixedsys.ttf");

    // Tracks 1 and 14 (keys 1 and r) play different slices of one sample; the drum channel
    // is on from start-up. In performance mode an "ON " cell is yellow, an "OFF" one magenta.
    const uint32_t yellow = 0xFFFF00, magenta = 0xFF00FF;
    std::vector<Stretch> stretches = {
        {{0, 13, drumTrack}, "1", {"track 1 \"OFF\"", 43, 6, magenta}},
        {{13, drumTrack}, "k", {"drum channel \"OFF\"", 43, 46, magenta}},
        {{13}, "r", {"track 14 \"OFF\"", 43, 19, magenta}},
        {{}, "k", {"drum channel \"ON \"", 43, 46, yellow}},
        {{drumTrack}, nullptr, {}},
    };

    ASSERT_TRUE(startWithWindow());
    loadFirstSlotAndWait("loopa");
    // A tempo change renders every loop from the new sample; track 14 then moves 20 steps on,
    // goes down to one slice, so that its four quarters differ, and 10 down in volume.
    keys({"equal", "minus"});
    keys(std::vector<std::string>(13, "Down"));
    keys({"Right", "Right", "f", "Right", "Right", "b", "b", "Right", "v", "1", "r", "m"});
    waitForCells({{"track 1 \"ON \"", 43, 6, yellow},
                  {"track 14 \"ON \"", 43, 19, yellow},
                  {"drum channel \"ON \"", 43, 46, yellow}});
    // Each stretch lasts at least eight device buffers after its key took effect.
    ASSERT_NO_FATAL_FAILURE(playStretches(stretches, 8));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    // The loops as the keys left them: every track from the sample at offset 0 in 4 slices
    // (the tempo change), track 14 moved on by 20 offset steps, in one slice, at volume 118.
    Song record = refFreshSong();
    record.tracks[13].offset = 20 * 1378;
    record.tracks[13].length = 1;
    record.tracks[13].volume = 118;
    Bytes slots[slotCount] = {loopa};
    std::vector<RefTrack> tracks = refTracks(record, slots, drum);
    // Walk the recording buffer by buffer from the switch to performance mode, which starts at
    // the top of a measure with the measure counter at 5, where start-up left it.
    const Bytes recorded = recording();
    expectPerformance(recorded, firstSoundingBuffer(recorded) * deviceBufferBytes, deviceBufferBytes, stretches, tracks,
                      refLoopLength(120));
}
