// The plain model of the instrument's sound: see reference.h.
#include "tests/e2e/reference.h"

#include <algorithm>
#include <cstring>

// Joins two little-endian bytes and restores the sign through the cast: FF FF becomes 65535, then
// -1.
static int16_t sampleAt(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// `tempo` must not be zero. At 119 the product is about 711529.4, cut to 711529 and then to
// 711528, a whole number of 4-byte frames.
uint32_t refLoopLength(int tempo) {
    // 120 / tempo x 44100 x 16 in a 64-bit mantissa, in that order, truncated; the two lowest
    // bits cleared.
    long double bytes = 120.0L / tempo;
    bytes *= 44100.0L;
    bytes *= 16.0L;
    return static_cast<uint32_t>(static_cast<int64_t>(bytes)) & ~3u;
}

void refMix(uint8_t* dst, const uint8_t* src, uint32_t len, int volume) {
    // A trailing odd byte is left untouched, since half a sample cannot be mixed.
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        // Multiplying before dividing keeps the fraction until the end: -3 at volume 80 is -240 /
        // 128, so -1.
        int sum = sampleAt(dst + i) + sampleAt(src + i) * volume / 128;
        // Clipping happens on every call, not once at the end, so the order of the calls shows in
        // the sound: 30000, +10000, -10000 ends at 22767, not 30000.
        sum = std::clamp(sum, -32768, 32767);
        dst[i] = static_cast<uint8_t>(sum & 0xFF);
        dst[i + 1] = static_cast<uint8_t>((sum >> 8) & 0xFF);
    }
}

// `length` must not be zero. Copies are added, not stored, so neighbours that overlap after
// rounding sum up: a loop of 711528 bytes in 16 slices has slices of 44470 bytes, but the second
// copy starts at 44468.
Bytes refTrackLoop(const Bytes& sample, uint32_t& offset, int length, uint32_t loopLength) {
    Bytes loop(loopLength, 0);
    const uint32_t slice = loopLength / static_cast<uint32_t>(length);
    const uint32_t size = static_cast<uint32_t>(sample.size());
    uint32_t start = 0, copy = size;
    if (size > slice) {
        // The size check above keeps the divisor above zero, and the remainder keeps the whole
        // slice inside the sample: offset 30000 with 200000 bytes and a slice of 176400 becomes
        // 30000 % 23600 = 6400.
        start = (offset % (size - slice)) & ~3u;
        copy = slice;
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(length); ++i)
        refMix(loop.data() + ((i * loopLength / static_cast<uint32_t>(length)) & ~3u), sample.data() + start, copy, 80);
    offset = start;
    return loop;
}

Bytes refDrumLoop(const Bytes& drum, uint32_t loopLength) {
    Bytes loop(loopLength, 0);
    const uint32_t beat = loopLength / 8;
    // A hit lasts a full beat only up to 44100 bytes, which is tempo 240; at tempo 120 a beat is
    // 88200 bytes and the hit stops at 22050. A shorter drum sample ends sooner.
    const uint32_t hit = std::min<uint32_t>(beat <= 44100 ? beat : 22050, static_cast<uint32_t>(drum.size()));
    for (uint32_t i = 0; i < 8; ++i) refMix(loop.data() + ((beat * i) & ~3u), drum.data(), hit, 128);
    return loop;
}

Song refFreshSong() {
    Song record{};
    record.tempo = 120;
    for (Track& t : record.tracks) t.length = 4, t.volume = 128;
    return record;
}

// The result points into the patterns of `record`, which must outlive it.
std::vector<RefTrack> refTracks(const Song& record, const Bytes slots[slotCount], const Bytes& drum) {
    const uint32_t loopLength = refLoopLength(record.tempo);
    std::vector<RefTrack> tracks(trackCount);
    for (int t = 0; t < sampleTrackCount; ++t) {
        const Track& track = record.tracks[t];
        // A copy, because refTrackLoop writes the offset it used back, and `record` is const.
        uint32_t offset = track.offset;
        if (!slots[track.sample].empty())
            tracks[t].loop = refTrackLoop(slots[track.sample], offset, track.length, loopLength);
        else tracks[t].loop.assign(loopLength, 0);
    }
    tracks[drumTrack].loop = refDrumLoop(drum, loopLength);
    for (int t = 0; t < trackCount; ++t) {
        tracks[t].volume = t == drumTrack ? 128 : record.tracks[t].volume;
        tracks[t].pattern = record.tracks[t].pattern;
    }
    return tracks;
}

Bytes refSequencer(const std::vector<RefTrack>& tracks, uint32_t loopLength, std::size_t bytes) {
    const uint32_t m = refMeasure(loopLength);
    Bytes out;
    // The pattern is not repeated: past its last step the result stays shorter than `bytes`.
    for (uint32_t step = 0; out.size() < bytes && step < patternSteps; ++step) {
        Bytes premix(m, 0);
        for (const RefTrack& t : tracks)
            if (!t.loop.empty() && t.pattern[step]) refMix(premix.data(), t.loop.data() + (step % 4) * m, m, t.volume);
        out.insert(out.end(), premix.begin(), premix.end());
    }
    out.resize(std::min(out.size(), bytes));
    return out;
}

// Adds to what `out` already holds, so the caller clears it first and keeps `pos` + `len` within
// one measure.
void refPerformance(uint8_t* out, const std::vector<RefTrack>& tracks, const std::vector<int>& on, uint32_t quarter,
                    uint32_t pos, uint32_t len, uint32_t loopLength) {
    std::vector<int> sorted = on;
    // Mixes in track order whatever the order in `on`, since clipping makes the sum depend on it.
    std::sort(sorted.begin(), sorted.end());
    for (int t : sorted)
        if (!tracks[t].loop.empty())
            refMix(out, tracks[t].loop.data() + quarter * refMeasure(loopLength) + pos, len, tracks[t].volume);
}

// Starts from the highest byte: 44 AC gives 0xAC44, 44100.
static uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

Bytes wavData(const Bytes& file) {
    bool deviceFormat = false;
    // Chunks start after the 12-byte RIFF header, and each needs its 8-byte head inside the file.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = le(&file[at + 4], 4);
        const uint8_t* body = &file[at + 8];
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16)
            deviceFormat =
                le(body, 2) == 1 && le(body + 2, 2) == 2 && le(body + 4, 4) == 44100 && le(body + 14, 2) == 16;
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // The format chunk has to come before the data.
            if (!deviceFormat) break;
            // A data size larger than the file is cut to the bytes present.
            std::size_t end = std::min<std::size_t>(file.size(), at + 8 + size);
            return Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(end));
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 14.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "not a WAV file in the device format";
    return {};
}

namespace {

// Where the callback stands: the byte in the measure, and the measure counter whose low two
// bits pick the quarter.
struct Position {
    uint32_t pos;
    uint32_t measure;
};

// One buffer from `at`: the tracks `first` up to the measure end inside it, `second` after it.
Bytes performanceBuffer(const std::vector<RefTrack>& tracks, uint32_t loopLength, uint32_t bufferBytes, Position at,
                        const std::vector<int>& first, const std::vector<int>& second) {
    Bytes out(bufferBytes, 0);
    // With a measure of 176400 bytes, position 172032 and a buffer of 8192, 4368 bytes come from
    // this quarter and 3824 from the start of the next. Only one measure end per buffer is
    // handled.
    const uint32_t split = std::min(refMeasure(loopLength) - at.pos, bufferBytes);
    refPerformance(out.data(), tracks, first, at.measure & 3, at.pos, split, loopLength);
    if (split < bufferBytes)
        refPerformance(out.data() + split, tracks, second, (at.measure + 1) & 3, 0, bufferBytes - split, loopLength);
    return out;
}

} // namespace

void expectPerformance(const Bytes& recorded, std::size_t first, uint32_t bufferBytes,
                       const std::vector<Stretch>& stretches, const std::vector<RefTrack>& tracks,
                       uint32_t loopLength) {
    const uint32_t measureLength = refMeasure(loopLength);
    // Drops an incomplete buffer at the end of the recording.
    const std::size_t end = recorded.size() - (recorded.size() - first) % bufferBytes;
    ASSERT_LT(first, end) << "the recording is silent";
    std::size_t current = 0;
    std::vector<int> wholeBuffers(stretches.size(), 0);
    Position at{0, 5};
    for (std::size_t b = first; b < end; b += bufferBytes) {
        const uint8_t* actual = recorded.data() + b;
        bool matched = false;
        // The search starts at the current stretch, so the walk cannot go back; where two
        // stretches sound alike, the earlier one takes the match.
        for (std::size_t i = current; i < stretches.size() && !matched; ++i) {
            Bytes expected = performanceBuffer(tracks, loopLength, bufferBytes, at, stretches[i].on, stretches[i].on);
            if (std::memcmp(expected.data(), actual, bufferBytes) == 0) {
                matched = true;
                current = i;
                ++wholeBuffers[i];
            }
        }
        // A measure that ends exactly with the buffer does not count, as nothing of the next one
        // is in it.
        const bool endsInside = measureLength - at.pos < bufferBytes;
        // Tried only when no single stretch fits. Such a mixed buffer moves `current` on but does
        // not count as either stretch heard by itself.
        for (std::size_t i = current; i < stretches.size() && !matched && endsInside; ++i) {
            for (std::size_t j = i + 1; j < stretches.size() && !matched; ++j) {
                Bytes expected =
                    performanceBuffer(tracks, loopLength, bufferBytes, at, stretches[i].on, stretches[j].on);
                if (std::memcmp(expected.data(), actual, bufferBytes) == 0) {
                    matched = true;
                    current = j;
                }
            }
        }
        ASSERT_TRUE(matched) << "buffer " << (b - first) / bufferBytes << " of the performance matches no set of "
                             << "tracks from stretch " << current << " on";
        at.pos += bufferBytes;
        // Carries the overshoot into the next measure, as buffers need not divide a measure
        // evenly.
        if (at.pos >= measureLength) at.pos -= measureLength, ++at.measure;
    }
    // The search above can jump over a stretch; this count catches it.
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_GT(wholeBuffers[i], 0) << "stretch " << i << " is never heard by itself";
    EXPECT_EQ(current, stretches.size() - 1) << "the performance does not reach its last stretch";
}
