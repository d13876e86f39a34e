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

// The converter's delay: where an impulse at the first input frame peaks in the output.
static uint32_t measureDelay(double ratio) {
    int error = 0;
    SRC_STATE* probe = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!probe) return 0;
    std::vector<float> in(4096, 0.0f), out(8192, 0.0f);
    in[0] = 1.0f;
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    src_process(probe, &data);
    src_delete(probe);
    const auto peak = std::max_element(out.begin(), out.begin() + data.output_frames_gen,
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return static_cast<uint32_t>(peak - out.begin());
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
