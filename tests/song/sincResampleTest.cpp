// The resampler against libsamplerate's medium-quality converter run over the whole stream, as
// the loader ran it before it converted in pieces: every output bit the same, for many ratios
// and lengths, in one piece and cut anywhere; and through the loader's own path
// (beginOutput, pushStereo, finishOutput), across its block edges, stopped or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <samplerate.h>
#include <sched.h>

#include "song/deviceFormat.h"
#include "song/sincResample.h"
#include "song/wavConvert.h"

namespace {

// ---- The model: the stream through libsamplerate, fed as the loader fed it ------------------

constexpr size_t modelBlock = 4096;

// Stereo float output of the whole of `input` (interleaved stereo), converted at `ratio` in
// input blocks of `feed` frames and output blocks of 4096.
std::vector<float> modelResample(const std::vector<float>& input, double ratio, size_t feed = modelBlock) {
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    EXPECT_NE(state, nullptr);
    std::vector<float> out;
    float produced[2 * modelBlock];
    const auto run = [&](const float* in, size_t frames, bool last) {
        static const float none[2] = {};
        if (in == nullptr) in = none;
        for (;;) {
            SRC_DATA step{};
            step.data_in = in;
            step.input_frames = static_cast<long>(frames);
            step.data_out = produced;
            step.output_frames = modelBlock;
            step.end_of_input = last ? 1 : 0;
            step.src_ratio = ratio;
            EXPECT_EQ(src_process(state, &step), 0);
            out.insert(out.end(), produced, produced + 2 * step.output_frames_gen);
            in += 2 * step.input_frames_used;
            frames -= static_cast<size_t>(step.input_frames_used);
            const bool progressed = step.input_frames_used > 0 || step.output_frames_gen > 0;
            if (!progressed || (frames == 0 && !last)) return;
        }
    };
    const size_t total = input.size() / 2;
    for (size_t done = 0; done < total; done += feed) run(input.data() + 2 * done, std::min(feed, total - done), false);
    run(nullptr, 0, true);
    src_delete(state);
    return out;
}

// ---- Inputs that reach every path: tones, noise, full scale, silence ------------------------

std::vector<float> signal(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> s(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        s[2 * i] = static_cast<float>(0.6 * std::sin(t * 0.0123 * (1 + seed % 7)) + 0.3 * noise(random));
        s[2 * i + 1] = i % 997 < 20 ? (i % 2 ? 1.0f : -1.0f) : noise(random) * 0.9f;
    }
    return s;
}

// Bits, so that a difference of one in the last place, or a NaN, is a difference.
std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
    return bits;
}

// The whole stream through the resampler, cut into pieces at `cuts` (output frame counts).
std::vector<float> piecewise(const std::vector<float>& input, double ratio, const std::vector<size_t>& cuts) {
    const SincPlan plan = sincPlan(ratio);
    const int64_t frames = static_cast<int64_t>(input.size() / 2);
    std::vector<SincPosition> positions;
    for (SincPosition at{0, 0.0}; !sincPastEnd(plan, at, frames); sincAdvance(plan, at)) positions.push_back(at);
    std::vector<float> out(2 * positions.size());
    size_t from = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(positions.size());
    for (size_t to : bounds) {
        to = std::min(to, positions.size());
        if (to <= from) continue;
        // Only the input this piece's filter reaches, as a worker gets it.
        const int64_t first = std::max<int64_t>(0, positions[from].frame - plan.reach);
        const int64_t last = std::min<int64_t>(frames, positions[to - 1].frame + plan.reach + 1);
        sincRender(plan, positions[from], to - from, input.data() + 2 * first, first, last - first,
                   out.data() + 2 * from);
        from = to;
    }
    return out;
}

// From the lowest rate a source may have (the ratio 256) to the highest (1/256).
const long rates[] = {173,   8000,  11025, 22050,  32000,  44099,  44101,  47999,
                      48000, 88200, 96000, 176400, 192000, 384000, 768000, 11289600};

TEST(SincResample, EveryBitIsTheModelsAtEveryRateAndLength) {
    const size_t lengths[] = {0, 1, 2, 3, 17, 100, 4095, 4096, 4097, 20000};
    for (long rate : rates) {
        const double ratio = static_cast<double>(deviceRate) / rate;
        for (size_t frames : lengths) {
            if (rate < 8000 && frames > 4097) continue; // millions of output frames
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames");
            const std::vector<float> input = signal(frames, static_cast<unsigned>(rate + frames));
            const std::vector<float> model = modelResample(input, ratio);
            EXPECT_EQ(bitsOf(piecewise(input, ratio, {})), bitsOf(model));
        }
    }
}

TEST(SincResample, TheRatesItTakesAreThoseTheModelTakes) {
    for (long rate : {0L, 171L, 172L, 173L, 44100L, 11289600L, 11289601L, 20000000L}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(usableRate(rate), rate > 0 && src_is_valid_ratio(static_cast<double>(deviceRate) / rate) != 0);
    }
}

TEST(SincResample, PiecesCutAnywhereGiveTheWholeStreamsBits) {
    for (long rate : {22050L, 48000L, 96000L, 192000L, 768000L}) {
        const double ratio = static_cast<double>(deviceRate) / rate;
        const std::vector<float> input = signal(150000, static_cast<unsigned>(rate));
        const std::vector<float> model = modelResample(input, ratio, 1000);
        const size_t outFrames = model.size() / 2;
        // Pieces of one frame, at the very start and end, and of odd sizes in between.
        const std::vector<size_t> cuts = {
            1, 2, 3, 50, 51, 777, outFrames / 3, outFrames / 2 + 1, outFrames - 2, outFrames - 1};
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        EXPECT_EQ(bitsOf(piecewise(input, ratio, cuts)), bitsOf(model));
    }
}

// Full scale past the rails, infinities and NaNs come through as the model gives them.
TEST(SincResample, OutOfRangeInputKeepsTheModelsBits) {
    std::vector<float> input = signal(9000, 5);
    input[2 * 100] = 7.0f;
    input[2 * 4000 + 1] = INFINITY;
    input[2 * 4001 + 1] = -INFINITY;
    input[2 * 6000] = NAN;
    for (long rate : {32000L, 48000L, 192000L}) {
        SCOPED_TRACE(rate);
        const double ratio = static_cast<double>(deviceRate) / rate;
        EXPECT_EQ(bitsOf(piecewise(input, ratio, {3001})), bitsOf(modelResample(input, ratio)));
    }
}

} // namespace

// ---- The loader's path: blocks on threads of their own --------------------------------------

// Device bytes as the loader wrote them before: each float of the model rounded to 16 bits.
std::vector<uint8_t> deviceBytes(const std::vector<float>& stereo) {
    std::vector<uint8_t> bytes;
    for (float x : stereo) {
        const auto v = static_cast<uint16_t>(toS16(x));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

struct Converted {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// `input` through beginOutput, pushStereo in pushes of `push` frames, and finishOutput.
// `expected` is the frame count a header would give (the frames themselves when 0).
Converted convert(const std::vector<float>& input, long rate, size_t push, size_t expected = 0,
                  const std::atomic<bool>* stop = nullptr, size_t stopAfter = SIZE_MAX,
                  std::atomic<bool>* stopping = nullptr) {
    const size_t frames = input.size() / 2;
    DeviceOutput out{};
    out.stop = stop;
    Converted got;
    if (!beginOutput(out, rate, expected > 0 ? expected : frames)) return got;
    std::vector<double> stereo;
    for (size_t done = 0; done < frames && !out.failed; done += push) {
        if (done >= stopAfter && stopping != nullptr) stopping->store(true);
        const size_t n = std::min(push, frames - done);
        stereo.assign(input.begin() + 2 * done, input.begin() + 2 * (done + n));
        pushStereo(out, stereo.data(), n);
    }
    uint8_t* data = nullptr;
    uint32_t len = 0;
    got.ok = finishOutput(out, &data, &len);
    if (got.ok) got.bytes.assign(data, data + len);
    std::free(data);
    return got;
}

// Runs `body` on this thread with only its first allowed core: no worker threads start.
template <typename Body> void onOneCore(Body body) {
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    body();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(SincResample, TheLoadersBlocksGiveTheWholeStreamsBytesOnAnyNumberOfThreads) {
    constexpr size_t block = resampleBlockFrames;
    const struct {
        long rate;
        size_t frames;
        size_t push;
        size_t expected = 0; // as a header claims; the frames when 0
    } cases[] = {
        {48000, block - 1, 65536},
        {48000, block, 65536},
        {48000, block + 1, 32768},
        {96000, 3 * block + 12345, 21845},
        {8000, 2 * block + 7, 65536},
        {192000, 4 * block - 3, 4096},
        {768000, 5 * block + 1, 65536},
        {22050, block + 2 * 4096, 1000},
        {44101, 2 * block, 65535},
        // Far more frames than the header said: blocks of the shortest length, whose shared
        // input is largest at the ratio 1/256.
        {11289600, 400000, 65536, 1000},
        {8000, 100000, 7000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames in pushes of " << c.push << ", "
                                        << c.expected << " expected");
        const std::vector<float> input = signal(c.frames, static_cast<unsigned>(c.frames));
        const std::vector<uint8_t> model = deviceBytes(modelResample(input, static_cast<double>(deviceRate) / c.rate));
        const Converted threaded = convert(input, c.rate, c.push, c.expected);
        ASSERT_TRUE(threaded.ok);
        EXPECT_TRUE(threaded.bytes == model) << threaded.bytes.size() << " bytes, the model " << model.size();
        if (c.rate == 96000 || c.rate == 768000) {
            onOneCore([&] {
                const Converted alone = convert(input, c.rate, c.push);
                EXPECT_TRUE(alone.ok && alone.bytes == model) << "on one core";
            });
        }
    }
}

TEST(SincResample, AStopEndsTheLoadAtItsNextPushWhateverTheBlocksOut) {
    const std::vector<float> input = signal(6 * resampleBlockFrames, 3);
    for (size_t stopAfter : {size_t{0}, size_t{resampleBlockFrames} + 5, size_t{4} * resampleBlockFrames}) {
        SCOPED_TRACE(stopAfter);
        std::atomic<bool> stop{false};
        EXPECT_FALSE(convert(input, 96000, 65536, 0, &stop, stopAfter, &stop).ok);
    }
    // Set before anything is pushed: nothing is converted.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(convert(input, 48000, 65536, 0, &stop).ok);
}
