// Performance mode from the keyboard: the mute keys and the drum key decide, buffer by buffer,
// which tracks the recorded sound holds.
#include "tests/e2e/harness.h"

#include <algorithm>
#include <cstring>

#include "song/song.h"
#include "tests/e2e/reference.h"

namespace {

// The tracks heard in one stretch of the performance, and the key that ends it.
// Where the callback stands: the byte in the measure, and the measure counter whose low two
// bits pick the quarter.
struct Position {
    uint32_t pos;
    uint32_t measure;
};

// One device buffer from `at`: the tracks `first` up to the measure end at byte `split` of the
// buffer, the tracks `second` after it.
Bytes performanceBuffer(const std::vector<RefTrack>& tracks, uint32_t loopLength, Position at,
                        const std::vector<int>& first, const std::vector<int>& second) {
    Bytes out(deviceBufferBytes, 0);
    uint32_t split = std::min(refMeasure(loopLength) - at.pos, deviceBufferBytes);
    refPerformance(out.data(), tracks, first, at.measure & 3, at.pos, split, loopLength);
    if (split < deviceBufferBytes)
        refPerformance(out.data() + split, tracks, second, (at.measure + 1) & 3, 0, deviceBufferBytes - split,
                       loopLength);
    return out;
}

} // namespace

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
    answerPrompt("F1", "loopa");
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
    const uint32_t loopLength = refLoopLength(120);
    const uint32_t measureLength = refMeasure(loopLength);

    // Walk the recording buffer by buffer from the switch to performance mode, which starts at
    // the top of a measure with the measure counter at 5, where start-up left it. Each buffer
    // is one stretch's sound at that position, or, where a measure ends inside it, one
    // stretch's before the end and a later one's after it (the flags are read once a chunk).
    Bytes recorded = recording();
    std::size_t first = firstSoundingBuffer(recorded);
    std::size_t buffers = recorded.size() / deviceBufferBytes;
    ASSERT_LT(first, buffers) << "the recording is silent";
    std::size_t current = 0;
    std::vector<int> wholeBuffers(stretches.size(), 0);
    Position at{0, 5};
    for (std::size_t b = first; b < buffers; ++b) {
        const uint8_t* actual = recorded.data() + b * deviceBufferBytes;
        bool matched = false;
        for (std::size_t i = current; i < stretches.size() && !matched; ++i) {
            Bytes expected = performanceBuffer(tracks, loopLength, at, stretches[i].on, stretches[i].on);
            if (std::memcmp(expected.data(), actual, deviceBufferBytes) == 0) {
                matched = true;
                current = i;
                ++wholeBuffers[i];
            }
        }
        bool endsInside = measureLength - at.pos < deviceBufferBytes;
        for (std::size_t i = current; i < stretches.size() && !matched && endsInside; ++i) {
            for (std::size_t j = i + 1; j < stretches.size() && !matched; ++j) {
                Bytes expected = performanceBuffer(tracks, loopLength, at, stretches[i].on, stretches[j].on);
                if (std::memcmp(expected.data(), actual, deviceBufferBytes) == 0) {
                    matched = true;
                    current = j;
                }
            }
        }
        ASSERT_TRUE(matched) << "device buffer " << b - first << " of the performance matches no set of tracks "
                             << "from stretch " << current << " on";
        at.pos += deviceBufferBytes;
        if (at.pos >= measureLength) at.pos -= measureLength, ++at.measure;
    }
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_GT(wholeBuffers[i], 0) << "stretch " << i << " is never heard by itself";
    EXPECT_EQ(current, stretches.size() - 1) << "the performance does not reach its last stretch";
}
