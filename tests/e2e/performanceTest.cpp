// Performance mode from the keyboard: the mute keys and the drum key decide, buffer by buffer,
// which tracks the recorded sound holds.
#include "tests/e2e/harness.h"

#include <cstring>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "song/song.h"

namespace {

// The tracks heard in one stretch of the performance, and the key that ends it.
struct Stretch {
    std::vector<int> on;
    const char* key;            // the key pressed after this stretch, or null for the last one
    CellCheck shows;            // what the screen shows once that key has been handled
};

void setOnFlags(const std::vector<int>& on) {
    for (int t = 0; t < trackCount; ++t) setTrackOn(t, false);
    for (int t : on) setTrackOn(t, true);
}

struct Position {
    uint32_t loopPos;
    int32_t measure;
    uint32_t totalMeasure;
};

Position position() { return {loopPos.load(), measure.load(), totalMeasure.load()}; }

void restore(const Position& p) {
    loopPos.store(p.loopPos);
    measure.store(p.measure);
    totalMeasure.store(p.totalMeasure);
}

// What the callback gives for one device buffer from position `p`, with `first` on up to the
// measure end at byte `split` of the buffer and `second` on after it.
Bytes oneBuffer(const Position& p, const std::vector<int>& first, const std::vector<int>& second, uint32_t split) {
    Bytes out(deviceBufferBytes, 0);
    restore(p);
    setOnFlags(first);
    callback(nullptr, out.data(), static_cast<int>(split));
    setOnFlags(second);
    callback(nullptr, out.data() + split, static_cast<int>(deviceBufferBytes - split));
    return out;
}

} // namespace

TEST_F(EndToEnd, PerformanceModeHearsATrackWhileItIsOnAndNotAfterItIsMuted) {
    Bytes drum = drumSignal();
    Bytes loopa = loopSignal(4 * 44100);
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

    startProgram();
    findWindow();
    ASSERT_FALSE(window.empty());
    keys({"F1"});
    typeText("loopa");
    keys({"Return"});
    // A tempo change renders every loop from the new sample; track 14 then moves 20 steps on.
    keys({"equal", "minus"});
    keys(std::vector<std::string>(13, "Down"));
    keys({"Right", "Right", "f", "1", "r", "m"});
    waitForCells({{"track 1 \"ON \"", 43, 6, yellow}, {"track 14 \"ON \"", 43, 19, yellow},
                  {"drum channel \"ON \"", 43, 46, yellow}});
    for (const Stretch& s : stretches) {
        // Let each stretch last at least eight device buffers after its key took effect.
        waitForRecording(recordingSize() + 8 * deviceBufferBytes);
        if (!s.key) break;
        keys({s.key});
        waitForCells({s.shows});
    }
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    engineAtStartUp(drum);
    engineLoadSlot(0, loopa, "loopa.wav");
    changeTempo(121);
    changeTempo(120);
    incLoop(13, 20);
    seqMode.store(false);
    loopPos.store(0);
    totalMeasure.store(0);
    const uint32_t measureLength = loopLength / 16 * 4;

    // Walk the recording buffer by buffer from the switch to performance mode. Each buffer is
    // one stretch's sound at that position, or, where a measure ends inside it, one stretch's
    // before the end and a later one's after it (the callback reads the flags once a chunk).
    Bytes recorded = recording();
    std::size_t first = firstSoundingBuffer(recorded);
    std::size_t buffers = recorded.size() / deviceBufferBytes;
    ASSERT_LT(first, buffers) << "the recording is silent";
    std::size_t current = 0;
    std::vector<int> wholeBuffers(stretches.size(), 0);
    for (std::size_t b = first; b < buffers; ++b) {
        const uint8_t* actual = recorded.data() + b * deviceBufferBytes;
        Position at = position();
        bool matched = false;
        for (std::size_t i = current; i < stretches.size() && !matched; ++i) {
            Bytes expected = oneBuffer(at, stretches[i].on, stretches[i].on, deviceBufferBytes / 2);
            if (std::memcmp(expected.data(), actual, deviceBufferBytes) == 0) {
                matched = true;
                current = i;
                ++wholeBuffers[i];
            }
        }
        uint32_t split = measureLength - at.loopPos;
        for (std::size_t i = current; i < stretches.size() && !matched && split < deviceBufferBytes; ++i) {
            for (std::size_t j = i + 1; j < stretches.size() && !matched; ++j) {
                Bytes expected = oneBuffer(at, stretches[i].on, stretches[j].on, split);
                if (std::memcmp(expected.data(), actual, deviceBufferBytes) == 0) {
                    matched = true;
                    current = j;
                }
            }
        }
        ASSERT_TRUE(matched) << "device buffer " << b - first << " of the performance matches no set of tracks "
                             << "from stretch " << current << " on";
        // The engine's position has moved on by the last trial; put it where this buffer ends.
        restore(at);
        Bytes scratch(deviceBufferBytes);
        callback(nullptr, scratch.data(), deviceBufferBytes);
    }
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_GT(wholeBuffers[i], 0) << "stretch " << i << " is never heard by itself";
    EXPECT_EQ(current, stretches.size() - 1) << "the performance does not reach its last stretch";
}
