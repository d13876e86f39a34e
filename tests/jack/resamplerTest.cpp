// garnove-jack's resampler on its own: the input it pulls keeps pace with the output over a long
// run of uneven periods (no drift), every call fills exactly the frames asked for, and a tone
// keeps its pitch and level, at the rates servers run.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/jack/resampler.h"

namespace {

// A 1 kHz tone at half scale on the left, 3 kHz at a quarter on the right, counting the frames
// handed out.
uint64_t pulled = 0;
void tone(float* interleaved, uint32_t frames) {
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i, ++pulled) {
        const double t = static_cast<double>(pulled) / 44100;
        interleaved[2 * i] = static_cast<float>(0.5 * std::sin(2 * pi * 1000 * t));
        interleaved[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * pi * 3000 * t));
    }
}

// Frequency from the rising zero crossings between the first and the last.
double frequency(const std::vector<float>& x, uint32_t rate) {
    long first = -1, last = -1, count = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const long at = static_cast<long>(i);
            if (first < 0) first = at;
            last = at, ++count;
        }
    return count > 1 ? (count - 1) * static_cast<double>(rate) / (last - first) : 0;
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

} // namespace

TEST(Resampler, KeepsPaceFillsEveryPeriodAndKeepsPitchAndLevel) {
    for (uint32_t rate : {48000u, 96000u, 22050u}) {
        SCOPED_TRACE(rate);
        pulled = 0;
        StreamResampler r;
        ASSERT_TRUE(openResampler(r, 44100, rate, tone));
        std::mt19937 random(rate);
        std::vector<float> left(8193), right(8193), keptLeft, keptRight;
        uint64_t out = 0;
        // How far the input pulled runs ahead of the output's worth at 44100 Hz: what the
        // converter holds, which varies from call to call by a block and the filter's length.
        // Averaged over the seconds 10 to 40 and 70 to 100, it must stay put: a clock off by a
        // frame a second would move it by 55.
        double earlyLead = 0, lateLead = 0;
        int earlyCalls = 0, lateCalls = 0;
        // About 100 s of sound in periods of 16 to 8192 frames, a period change at every call,
        // mostly short ones so that the averages below take many calls.
        while (out < 100ull * rate) {
            const uint32_t frames = 16 + random() % (random() % 8 == 0 ? 8192 - 16 + 1 : 1024);
            std::fill(left.begin(), left.end(), 7.0f); // what the call must overwrite
            resample(r, left.data(), right.data(), frames);
            for (uint32_t i = 0; i < frames; ++i)
                ASSERT_LE(std::fabs(left[i]), 0.51f) << "frame " << i << " of " << frames;
            ASSERT_EQ(left[frames], 7.0f) << "written past the period";
            out += frames;
            const double lead = static_cast<double>(pulled) - static_cast<double>(out) * 44100 / rate;
            ASSERT_GE(lead, 0) << "behind after " << out << " frames";
            if (out > 10ull * rate && out <= 40ull * rate) earlyLead += lead, ++earlyCalls;
            if (out > 70ull * rate) lateLead += lead, ++lateCalls;
            if (out > 10ull * rate && keptLeft.size() < rate) {
                keptLeft.insert(keptLeft.end(), left.begin(), left.begin() + frames);
                keptRight.insert(keptRight.end(), right.begin(), right.begin() + frames);
            }
        }
        EXPECT_NEAR(lateLead / lateCalls, earlyLead / earlyCalls, 20) << "the input drifts from the output";
        EXPECT_NEAR(frequency(keptLeft, rate), 1000.0, 0.5);
        EXPECT_NEAR(frequency(keptRight, rate), 3000.0, 1.5);
        EXPECT_NEAR(rms(keptLeft), 0.5 / std::sqrt(2.0), 0.002);
        EXPECT_NEAR(rms(keptRight), 0.25 / std::sqrt(2.0), 0.001);
        closeResampler(r);
    }
}
