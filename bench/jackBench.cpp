// garnove-jack's figures: one period of the engine's sound as the process callback makes it
// (renderPeriod), at periods of 64 to 1024 frames with 42 patterned tracks at tempo 15, timed
// call by call over measure ends in sequencer mode, a stretch of performance mode with every
// track on, and the commands of the keys between the periods; and the resampler alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "platform/jack/jackPeriod.h"
#include "platform/jack/resampler.h"
#include "song/samples.h"
#include "song/song.h"

namespace {

// Every sample track on one of four slots of noise long enough for a loop at tempo 15, with
// every slice count, volumes spread over 0..255 (so that every mixing path runs), every step
// of every pattern set: 41 loops sound in each measure.
void fortyTwoTracksAtTempo15() {
    static std::vector<uint8_t> slots[slotCount], drum;
    std::mt19937 rng(27);
    if (drum.empty()) {
        for (auto& s : slots) {
            s.resize(6000000);
            for (auto& b : s) b = static_cast<uint8_t>(rng());
        }
        drum.assign(44100, 0);
        for (auto& b : drum) b = static_cast<uint8_t>(rng());
    }
    for (int s = 0; s < slotCount; ++s) {
        mainSample[s] = slots[s].data();
        mainSampleLen[s] = static_cast<uint32_t>(slots[s].size());
    }
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());
    startUpRecord(song);
    static constexpr int32_t lengths[] = {1, 2, 4, 8, 16, 32};
    for (int t = 0; t < trackCount; ++t) {
        if (t < sampleTrackCount) {
            song.tracks[t].sample = t % slotCount;
            song.tracks[t].length = lengths[t % 6];
        }
        for (int step = 0; step < patternSteps; ++step) setPatternStep(t, step, 1);
    }
    changeTempo(15);
    for (int t = 0; t < trackCount; ++t) setTrackVolume(t, t * 255 / (trackCount - 1));
}

// The value below which `share` of `v` lies.
double quantile(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}

// One run: three measures in sequencer mode, then one in performance mode with every track on,
// a key's command every 50 periods in between (mute, volume, pattern, offset, slices, halt and
// start), each period timed.
void BM_JackPeriod(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    const auto rate = static_cast<uint32_t>(state.range(1));
    fortyTwoTracksAtTempo15();
    if (!preparePeriods(rate)) {
        state.SkipWithError("no resampler");
        return;
    }
    std::vector<float> left(frames), right(frames);
    std::vector<double> times;
    const double periodUs = 1e6 * frames / rate;
    for (auto _ : state) {
        seqMode.store(true);
        startAtStep(0);
        times.clear();
        const uint64_t engineFrames = 4ull * measureBytes() / 4;
        const uint64_t periods = engineFrames * rate / 44100 / frames;
        for (uint64_t p = 0; p < periods; ++p) {
            if (p == periods * 3 / 4) {
                for (int t = 0; t < trackCount; ++t) setTrackOn(t, true);
                toggleMode(); // performance mode: every track mixed straight into each period
            }
            if (p % 50 == 49) {
                const int t = static_cast<int>(p / 50 % sampleTrackCount);
                switch (p / 50 % 7) {
                case 0: muteToggle(t); break;
                case 1: setTrackVolume(t, (trackVolume(t) + 37) % 256); break;
                case 2: setPatternStep(t, patternIndex(totalMeasure.load() + 1), 0); break;
                case 3: incLoop(t, 1); break;
                case 4: incLength(t); break;
                case 5:
                    if (seqMode.load()) {
                        haltTransport();
                        startAtStep(totalMeasure.load());
                    }
                    break;
                default: muteToggle(drumTrack); break;
                }
            }
            const auto t0 = std::chrono::steady_clock::now();
            renderPeriod(left.data(), right.data(), frames);
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(left.data());
            times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        haltTransport();
    }
    const double worst = *std::max_element(times.begin(), times.end()), mid = quantile(times, 0.5),
                 p999 = quantile(times, 0.999);
    state.counters["median_us"] = mid;
    state.counters["p999_us"] = p999;
    state.counters["worst_us"] = worst;
    state.counters["median_pct"] = 100 * mid / periodUs;
    state.counters["worst_pct"] = 100 * worst / periodUs;
    state.counters["periods"] = static_cast<double>(times.size());
}
BENCHMARK(BM_JackPeriod)
    ->ArgNames({"frames", "rate"})
    ->ArgsProduct({{64, 128, 256, 1024}, {44100}})
    ->Args({64, 48000})
    ->Args({256, 48000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void silence(float* interleaved, uint32_t frames) { std::fill(interleaved, interleaved + 2 * frames, 0.25f); }

// The resampler alone, 44100 to 48000 Hz, from a source that costs nothing: per period.
void BM_Resampler48000(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    StreamResampler r;
    if (!openResampler(r, 44100, 48000, silence)) {
        state.SkipWithError("no resampler");
        return;
    }
    std::vector<float> left(frames), right(frames);
    double spent = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        resample(r, left.data(), right.data(), frames);
        benchmark::DoNotOptimize(left.data());
        spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    const double periodUs = 1e6 * frames / 48000;
    state.counters["pct_of_period"] = 100 * spent / static_cast<double>(state.iterations()) / periodUs;
    closeResampler(r);
}
BENCHMARK(BM_Resampler48000)->ArgName("frames")->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
