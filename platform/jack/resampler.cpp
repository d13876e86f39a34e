// The real-time resampler of garnove-jack. resample runs on the process thread: nothing in it
// allocates, locks or waits; openResampler does all of that beforehand.
#include "platform/jack/resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

static long pullInput(void* data, float** into) {
    auto& r = *static_cast<StreamResampler*>(data);
    r.source(r.input, resamplerInputFrames);
    *into = r.input;
    return resamplerInputFrames;
}

// The converter's delay, in output frames: how far ahead of the output the input it has
// pulled runs, on average over a second of 64-frame periods on a state of its own. The engine
// makes each frame that long before it reaches the port.
static uint64_t probePulled = 0;
static long probeInput(void* data, float** into) {
    static float silence[resamplerInputFrames * 2];
    *into = silence;
    probePulled += resamplerInputFrames;
    (void)data;
    return resamplerInputFrames;
}

static uint32_t measureDelay(double ratio) {
    int error = 0;
    SRC_STATE* probe = src_callback_new(probeInput, SRC_SINC_MEDIUM_QUALITY, 2, &error, nullptr);
    if (!probe) return 0;
    probePulled = 0;
    std::vector<float> out(64 * 2);
    double lead = 0;
    const int periods = static_cast<int>(ratio * 44100 / 64);
    for (int p = 1; p <= periods; ++p) {
        src_callback_read(probe, ratio, 64, out.data());
        lead += static_cast<double>(probePulled) * ratio - 64.0 * p;
    }
    src_delete(probe);
    return static_cast<uint32_t>(std::lround(lead / periods));
}

bool openResampler(StreamResampler& r, uint32_t fromRate, uint32_t toRate, ResamplerSource source) {
    closeResampler(r);
    int error = 0;
    r.source = source;
    r.ratio = static_cast<double>(toRate) / fromRate;
    r.state = src_callback_new(pullInput, SRC_SINC_MEDIUM_QUALITY, 2, &error, &r);
    r.delayFrames = measureDelay(r.ratio);
    return r.state != nullptr;
}

void closeResampler(StreamResampler& r) {
    if (r.state) src_delete(r.state);
    r.state = nullptr;
}

void resample(StreamResampler& r, float* left, float* right, uint32_t frames) {
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(frames - done, resamplerInputFrames);
        const long got = src_callback_read(r.state, r.ratio, want, r.output);
        if (got <= 0) break; // never while the source gives frames; silence below if it does
        for (long i = 0; i < got; ++i) {
            left[done + i] = r.output[2 * i];
            right[done + i] = r.output[2 * i + 1];
        }
        done += static_cast<uint32_t>(got);
    }
    std::fill(left + done, left + frames, 0.0f);
    std::fill(right + done, right + frames, 0.0f);
}
