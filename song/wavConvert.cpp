// Conversion of decoded audio to the device format: channel mapping, resampling (on threads of
// its own for a long source), rounding and clipping to 16 bits, and a buffer that grows with
// the frames.
#include "song/wavConvert.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <sched.h>
#endif

#include "song/sincResample.h"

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

bool usableRate(long rate) {
    if (rate <= 0) return false;
    const double ratio = static_cast<double>(deviceRate) / rate;
    return ratio >= 1.0 / 256 && ratio <= 256.0;
}

uint64_t deviceFramesFor(uint64_t sourceFrames, long sourceRate) {
    // Past 256 times the limit every usable rate gives more than maxWavFrames; the cap also
    // keeps the product below from overflowing.
    if (sourceFrames > 256ull * maxWavFrames) return uint64_t{maxWavFrames} + 1;
    if (sourceRate == deviceRate) return sourceFrames;
    return (sourceFrames * deviceRate + sourceRate - 1) / static_cast<uint64_t>(sourceRate);
}

static bool stopped(const DeviceOutput& out) {
    return out.stop != nullptr && out.stop->load(std::memory_order_relaxed);
}

// Makes room for `need` frames in all; fails the output past maxWavFrames or when memory runs out.
static bool reserveTotal(DeviceOutput& out, uint64_t need) {
    if (stopped(out)) out.failed = true;
    if (out.failed) return false;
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

// Makes room for `more` frames after those written.
static bool reserve(DeviceOutput& out, uint64_t more) { return reserveTotal(out, out.frames + more); }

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

// Stereo frames of 16-bit samples as they are, or of floating point ones rounded, at `at`.
template <typename Sample> static void putFrames(uint8_t* at, const Sample* stereo, size_t frames) {
    for (size_t i = 0; i < 2 * frames; ++i) putS16(at + 2 * i, deviceSample(stereo[i]));
}

template <typename Sample> static void writeFrames(DeviceOutput& out, const Sample* stereo, size_t frames) {
    if (frames == 0 || !reserve(out, frames)) return;
    putFrames(out.data + static_cast<size_t>(out.frames) * deviceFrameBytes, stereo, frames);
    out.frames += static_cast<uint32_t>(frames);
}

// ---- Resampling in blocks ---------------------------------------------------------------------
//
// The decoding thread collects the source, as floats, in blocks of input frames. At the end of
// each block it walks the output positions (cheap: a few operations a frame) as far
// as the block's input reaches, and hands the block, with the first of those positions and
// where its output goes in the buffer, to a worker; the next block starts with the input the
// filter still needs from this one. Each worker converts its block straight into the output
// buffer, whose place for those frames is reserved before the block is handed over; the buffer
// grows only while no block is out. A short source, a machine of one core and the browser
// convert on the decoding thread itself, block by block, with the same code.

// A block (2 MB of floats) is far longer than the filter reaches on either side of a position,
// so that the input two blocks share is a small part of each.
static constexpr int64_t blockFrames = resampleBlockFrames;
// The shortest block, for a source expected to be short: longer than twice the filter's reach
// at the largest ratio (11,700 frames on either side at 1/256).
static constexpr int64_t shortestBlock = 32768;
static constexpr size_t renderStep = 1024; // output frames between two looks at the stop flag
static constexpr int maxWorkers = 16;
// Input buffers at most: one for each worker, one waiting for a worker, one being filled. The
// lists of them never grow past this, so that nothing allocates while the blocks go round.
static constexpr size_t maxBuffers = maxWorkers + 2;

struct ResampleBlock {
    float* input;   // interleaved stereo
    int64_t first;  // the input frame input[0] holds
    int64_t frames; // input frames held
    SincPosition start;
    uint64_t outFirst; // the output frame of `start`
    uint64_t outCount;
    uint8_t* target; // the output buffer
};

struct ResampleWork {
    SincPlan plan{};
    int64_t blockLength = blockFrames; // input frames a block holds
    SincPosition next{0, 0};           // the first output frame not yet in a block
    uint64_t nextOut = 0;
    float* fill = nullptr; // the block being collected
    int64_t fillFirst = 0;
    int64_t fillFrames = 0;
    const std::atomic<bool>* stop = nullptr;
    int workerCount = 0; // threads to start at the first block that is not the last
    std::vector<std::thread> workers;
    std::vector<float*> buffers; // every input buffer, to release them

    // Between the decoding thread and the workers, under `lock`.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ResampleBlock> queue; // blocks for the workers, in any order
    std::vector<float*> spare;        // input buffers free for the next block
    int busy = 0;                     // blocks a worker has taken and not finished
    bool closing = false;
    bool failed = false; // a worker saw the stop
};

// The cores this process may run on (a `taskset` counts), and so the workers it starts.
static int resampleWorkers() {
#ifdef __EMSCRIPTEN__
    return 0; // no threads in the browser
#else
    cpu_set_t set;
    int cores = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    return cores > 1 ? std::min(cores, maxWorkers) : 0;
#endif
}

// Converts a block into its place in the output. False when the load was stopped meanwhile.
static bool convertBlock(const SincPlan& plan, const ResampleBlock& block, const std::atomic<bool>* stop) {
    float produced[2 * renderStep];
    SincPosition at = block.start;
    uint8_t* to = block.target + block.outFirst * deviceFrameBytes;
    for (uint64_t done = 0; done < block.outCount;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(renderStep, block.outCount - done));
        at = sincRender(plan, at, n, block.input, block.first, block.frames, produced);
        putFrames(to, produced, n);
        to += n * deviceFrameBytes;
        done += n;
    }
    return true;
}

static void workerLoop(ResampleWork* work) {
    std::unique_lock<std::mutex> held(work->lock);
    for (;;) {
        work->changed.wait(held, [work] { return !work->queue.empty() || work->closing; });
        if (work->queue.empty()) return;
        const ResampleBlock block = work->queue.back();
        work->queue.pop_back();
        ++work->busy;
        const bool skip = work->failed;
        held.unlock();
        const bool done = skip || convertBlock(work->plan, block, work->stop);
        held.lock();
        if (!done) work->failed = true;
        --work->busy;
        work->spare.push_back(block.input);
        work->changed.notify_all();
    }
}

// Waits until no block is out. True when none failed.
static bool waitForBlocks(ResampleWork& work) {
    std::unique_lock<std::mutex> held(work.lock);
    work.changed.wait(held, [&work] { return work.queue.empty() && work.busy == 0; });
    return !work.failed;
}

// An input buffer for the next block: a spare one, a new one while there are fewer than the
// workers can use, or else the next to come back. Null when memory runs out.
static float* takeBuffer(ResampleWork& work) {
    std::unique_lock<std::mutex> held(work.lock);
    const size_t most = static_cast<size_t>(work.workers.size()) + 2;
    if (work.spare.empty() && work.buffers.size() < most) {
        auto* buffer = static_cast<float*>(std::malloc(static_cast<size_t>(work.blockLength) * 2 * sizeof(float)));
        if (buffer == nullptr) return nullptr;
        work.buffers.push_back(buffer);
        return buffer;
    }
    work.changed.wait(held, [&work] { return !work.spare.empty(); });
    float* buffer = work.spare.back();
    work.spare.pop_back();
    return buffer;
}

static void startWorkers(ResampleWork& work) {
    try {
        while (static_cast<int>(work.workers.size()) < work.workerCount) work.workers.emplace_back(workerLoop, &work);
    } catch (const std::exception&) {
        // Fewer threads, or none: the blocks are then converted here.
    }
    work.workerCount = 0;
}

static void stopWorkers(ResampleWork& work) {
    {
        std::lock_guard<std::mutex> held(work.lock);
        work.closing = true;
    }
    work.changed.notify_all();
    for (std::thread& worker : work.workers) worker.join();
    work.workers.clear();
}

// Ends the block being collected: gives it the output frames its input reaches (with `last`,
// all that are left) and hands it over; the next block starts with the input they share.
static void endBlock(DeviceOutput& out, bool last) {
    ResampleWork& work = *out.resampler;
    const SincPlan& plan = work.plan;
    const int64_t end = work.fillFirst + work.fillFrames;
    SincPosition at = work.next;
    uint64_t outEnd = work.nextOut;
    while (outEnd <= maxWavFrames && (last ? !sincPastEnd(plan, at, end) : at.frame + plan.reach < end)) {
        sincAdvance(plan, at);
        ++outEnd;
    }
    if (!last && work.workerCount > 0) startWorkers(work);
    // The buffer moves only while no block writes into it.
    if (outEnd > out.capacity && !work.workers.empty() && !waitForBlocks(work)) out.failed = true;
    if (!reserveTotal(out, outEnd)) return;
    const ResampleBlock block{work.fill,    work.fillFirst,        work.fillFrames, work.next,
                              work.nextOut, outEnd - work.nextOut, out.data};
    work.next = at;
    work.nextOut = outEnd;
    if (!last) {
        float* next = takeBuffer(work);
        if (next == nullptr) {
            out.failed = true;
            return;
        }
        const int64_t first = std::clamp<int64_t>(at.frame - plan.reach, work.fillFirst, end);
        std::memcpy(next, work.fill + 2 * (first - work.fillFirst),
                    static_cast<size_t>(end - first) * 2 * sizeof(float));
        work.fill = next;
        work.fillFirst = first;
        work.fillFrames = end - first;
    }
    if (work.workers.empty()) {
        if (!convertBlock(plan, block, out.stop)) out.failed = true;
        std::lock_guard<std::mutex> held(work.lock);
        work.spare.push_back(block.input);
        return;
    }
    {
        std::lock_guard<std::mutex> held(work.lock);
        work.queue.push_back(block);
    }
    work.changed.notify_one();
}

bool beginOutput(DeviceOutput& out, long sourceRate, uint64_t expectedFrames) {
    const std::atomic<bool>* stop = out.stop;
    out = DeviceOutput{nullptr, 0, 0, nullptr, 1.0, false, stop};
    if (!usableRate(sourceRate) || deviceFramesFor(expectedFrames, sourceRate) > maxWavFrames) return false;
    if (sourceRate != deviceRate) {
        out.ratio = static_cast<double>(deviceRate) / sourceRate;
        auto* work = new (std::nothrow) ResampleWork;
        if (work == nullptr) return false;
        try {
            work->workers.reserve(maxWorkers);
            work->buffers.reserve(maxBuffers);
            work->spare.reserve(maxBuffers);
            work->queue.reserve(maxBuffers);
        } catch (const std::bad_alloc&) {
            delete work;
            return false;
        }
        work->plan = sincPlan(out.ratio);
        // A short source takes no more memory than it needs; one that runs past what its header
        // said goes on in blocks of that length.
        if (expectedFrames > 0)
            work->blockLength = std::clamp<int64_t>(
                static_cast<int64_t>(std::min<uint64_t>(expectedFrames, blockFrames)), shortestBlock, blockFrames);
        work->stop = stop;
        work->workerCount = resampleWorkers();
        out.resampler = work;
        work->fill = takeBuffer(*work);
        if (work->fill == nullptr) {
            std::free(out.data);
            delete work;
            out.resampler = nullptr;
            return false;
        }
    }
    if (expectedFrames > 0)
        reserve(out, std::min<uint64_t>(deviceFramesFor(expectedFrames, sourceRate) + spareFrames, maxWavFrames));
    return true;
}

void pushStereo(DeviceOutput& out, const double* stereo, size_t frames) {
    if (out.resampler == nullptr) {
        writeFrames(out, stereo, frames);
        return;
    }
    ResampleWork& work = *out.resampler;
    while (frames > 0 && !out.failed) {
        if (stopped(out)) {
            out.failed = true;
            return;
        }
        const size_t n = std::min(frames, static_cast<size_t>(work.blockLength - work.fillFrames));
        float* to = work.fill + 2 * work.fillFrames;
        for (size_t i = 0; i < 2 * n; ++i) to[i] = static_cast<float>(stereo[i]);
        work.fillFrames += static_cast<int64_t>(n);
        stereo += 2 * n;
        frames -= n;
        if (work.fillFrames == work.blockLength) endBlock(out, false);
    }
}

void pushDeviceBytes(DeviceOutput& out, const uint8_t* bytes, size_t frames) {
    if (frames == 0 || !reserve(out, frames)) return;
    std::memcpy(out.data + static_cast<size_t>(out.frames) * deviceFrameBytes, bytes, frames * deviceFrameBytes);
    out.frames += static_cast<uint32_t>(frames);
}

void pushDeviceSamples(DeviceOutput& out, const int16_t* stereo, size_t frames) { writeFrames(out, stereo, frames); }

bool finishOutput(DeviceOutput& out, uint8_t** data, uint32_t* len) {
    if (ResampleWork* work = out.resampler) {
        if (!out.failed) endBlock(out, true);
        if (!waitForBlocks(*work)) out.failed = true;
        stopWorkers(*work);
        if (!out.failed) out.frames = static_cast<uint32_t>(work->nextOut);
        for (float* buffer : work->buffers) std::free(buffer);
        delete work;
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
