// Conversion of decoded audio to the device format: channel mapping, resampling with
// libsamplerate, rounding and clipping to 16 bits, and a buffer that grows with the frames.
#include "song/wavConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <samplerate.h>

// The best of libsamplerate's converters that loads a minute of 48 kHz stereo within a second
// (bench/wavBench.cpp): about 0.7 s, where the best-quality converter takes over 3 s.
static constexpr int resampleQuality = SRC_SINC_MEDIUM_QUALITY;
static constexpr size_t blockFrames = 4096; // frames per resampler call
static constexpr uint32_t spareFrames = 64; // room for the resampler's rounding of the length

bool sourceOverLimits(long rate, int channels, uint64_t frames, char* why, size_t whyBytes) {
    // Each line fits the 127 characters SDL 1.2 keeps of a message's text.
    const uint64_t samples = frames * static_cast<uint64_t>(std::max(channels, 0));
    const double seconds = rate > 0 ? static_cast<double>(frames) / static_cast<double>(rate) : 0.0;
    if (rate > maxSourceRate) {
        std::snprintf(why, whyBytes, "its rate, %ld Hz, is above the highest a sample may have, %ld Hz", rate,
                      maxSourceRate);
    } else if (channels > 0 && frames > maxSourceSamples / static_cast<uint64_t>(channels)) {
        std::snprintf(why, whyBytes,
                      "%d channels for %.0f s are %llu samples to decode, above the %llu a sample may have", channels,
                      seconds, static_cast<unsigned long long>(samples),
                      static_cast<unsigned long long>(maxSourceSamples));
    } else if (rate != deviceRate && frames > maxResampledFrames) {
        std::snprintf(why, whyBytes, "%.0f s at %ld Hz are %llu frames to resample, above the %llu a sample may have",
                      seconds, rate, static_cast<unsigned long long>(frames),
                      static_cast<unsigned long long>(maxResampledFrames));
    } else {
        return false;
    }
    return true;
}

bool usableRate(long rate) { return rate > 0 && src_is_valid_ratio(static_cast<double>(deviceRate) / rate); }

uint64_t deviceFramesFor(uint64_t sourceFrames, long sourceRate) {
    // Past 256 times the limit every usable rate gives more than maxWavFrames; the cap also
    // keeps the product below from overflowing.
    if (sourceFrames > 256ull * maxWavFrames) return uint64_t{maxWavFrames} + 1;
    if (sourceRate == deviceRate) return sourceFrames;
    return (sourceFrames * deviceRate + sourceRate - 1) / static_cast<uint64_t>(sourceRate);
}

// Makes room for `more` frames; fails the output past maxWavFrames or when memory runs out.
static bool reserve(DeviceOutput& out, uint64_t more) {
    if (out.stop != nullptr && out.stop->load(std::memory_order_relaxed)) out.failed = true;
    if (out.failed) return false;
    uint64_t need = out.frames + more;
    if (need > maxWavFrames) {
        out.failed = true;
        return false;
    }
    if (need <= out.capacity) return true;
    uint64_t grown = std::max<uint64_t>(need, 2ull * out.capacity);
    grown = std::min<uint64_t>(grown, maxWavFrames);
    void* bigger = std::realloc(out.data, grown * deviceFrameBytes);
    if (bigger == nullptr) {
        out.failed = true;
        return false;
    }
    out.data = static_cast<uint8_t*>(bigger);
    out.capacity = static_cast<uint32_t>(grown);
    return true;
}

bool beginOutput(DeviceOutput& out, long sourceRate, uint64_t expectedFrames) {
    const std::atomic<bool>* stop = out.stop;
    out = DeviceOutput{nullptr, 0, 0, nullptr, 1.0, false, stop};
    if (!usableRate(sourceRate) || deviceFramesFor(expectedFrames, sourceRate) > maxWavFrames) return false;
    if (sourceRate != deviceRate) {
        int error = 0;
        out.resampler = src_new(resampleQuality, deviceChannels, &error);
        if (out.resampler == nullptr) return false;
        out.ratio = static_cast<double>(deviceRate) / sourceRate;
    }
    if (expectedFrames > 0)
        reserve(out, std::min<uint64_t>(deviceFramesFor(expectedFrames, sourceRate) + spareFrames, maxWavFrames));
    return true;
}

int16_t toS16(double x) {
    double s = x * 32768.0;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    if (std::isnan(s)) return 0;
    return static_cast<int16_t>(std::lrint(s));
}

static void putS16(uint8_t* at, int16_t v) {
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

static int16_t deviceSample(int16_t v) { return v; }
static int16_t deviceSample(double x) { return toS16(x); }

// Appends stereo frames of 16-bit samples as they are, or of floating point ones rounded.
template <typename Sample> static void writeFrames(DeviceOutput& out, const Sample* stereo, size_t frames) {
    if (frames == 0 || !reserve(out, frames)) return;
    uint8_t* at = out.data + static_cast<size_t>(out.frames) * deviceFrameBytes;
    for (size_t i = 0; i < 2 * frames; ++i) putS16(at + 2 * i, deviceSample(stereo[i]));
    out.frames += static_cast<uint32_t>(frames);
}

// Runs the resampler over `frames` input frames (none with `last`, to drain its tail).
static void resample(DeviceOutput& out, const float* input, size_t frames, bool last) {
    static const float none[2] = {};
    if (input == nullptr) input = none;
    float produced[2 * blockFrames];
    while (!out.failed) {
        SRC_DATA step{};
        step.data_in = input;
        step.input_frames = static_cast<long>(frames);
        step.data_out = produced;
        step.output_frames = blockFrames;
        step.end_of_input = last ? 1 : 0;
        step.src_ratio = out.ratio;
        if (src_process(out.resampler, &step) != 0) {
            out.failed = true;
            return;
        }
        writeFrames(out, produced, static_cast<size_t>(step.output_frames_gen));
        input += 2 * step.input_frames_used;
        frames -= static_cast<size_t>(step.input_frames_used);
        bool progressed = step.input_frames_used > 0 || step.output_frames_gen > 0;
        if (!progressed || (frames == 0 && !last)) return;
    }
}

void pushStereo(DeviceOutput& out, const double* stereo, size_t frames) {
    if (out.resampler == nullptr) {
        writeFrames(out, stereo, frames);
        return;
    }
    float block[2 * blockFrames];
    while (frames > 0 && !out.failed) {
        size_t n = std::min(frames, blockFrames);
        for (size_t i = 0; i < 2 * n; ++i) block[i] = static_cast<float>(stereo[i]);
        resample(out, block, n, false);
        stereo += 2 * n;
        frames -= n;
    }
}

void pushDeviceBytes(DeviceOutput& out, const uint8_t* bytes, size_t frames) {
    if (frames == 0 || !reserve(out, frames)) return;
    std::memcpy(out.data + static_cast<size_t>(out.frames) * deviceFrameBytes, bytes, frames * deviceFrameBytes);
    out.frames += static_cast<uint32_t>(frames);
}

void pushDeviceSamples(DeviceOutput& out, const int16_t* stereo, size_t frames) { writeFrames(out, stereo, frames); }

bool finishOutput(DeviceOutput& out, uint8_t** data, uint32_t* len) {
    if (out.resampler != nullptr) {
        if (!out.failed) resample(out, nullptr, 0, true);
        src_delete(out.resampler);
        out.resampler = nullptr;
    }
    if (out.failed || out.frames == 0) {
        std::free(out.data);
        out.data = nullptr;
        return false;
    }
    uint32_t bytes = out.frames * deviceFrameBytes;
    if (out.capacity > out.frames) {
        // Shrinking never fails in practice; the larger block serves if it does.
        if (void* fitted = std::realloc(out.data, bytes)) out.data = static_cast<uint8_t*>(fitted);
    }
    *data = out.data;
    *len = bytes;
    out.data = nullptr;
    return true;
}

void mixToStereo(const double* in, int channels, size_t frames, double* stereo) {
    for (size_t f = 0; f < frames; ++f, in += channels, stereo += 2) {
        if (channels == 1) {
            stereo[0] = stereo[1] = in[0];
        } else if (channels == 2) {
            stereo[0] = in[0];
            stereo[1] = in[1];
        } else {
            double rest = 0.0;
            for (int c = 2; c < channels; ++c) rest += in[c];
            rest /= channels - 2;
            stereo[0] = 0.5 * in[0] + 0.5 * rest;
            stereo[1] = 0.5 * in[1] + 0.5 * rest;
        }
    }
}
