// Audio engine figures: the mixer against SDL_MixAudio and memcpy, the callback in both modes,
// the premix against its memory bound, and the tempo change with the longest time it keeps the audio lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <SDL.h>

#include "audio/loopMemory.h"
#include "audio/loops.h"
#include "audio/mixer.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "song/samples.h"
#include "song/song.h"

namespace {

std::vector<uint8_t> noise(std::size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Four slots of 34 seconds each, long enough for a whole loop at tempo 15, and every one of
// the 40 sample tracks on a slot, with every slice count in use.
void loadSong(int tempo) {
    static std::vector<uint8_t> slots[slotCount];
    static std::vector<uint8_t> drum;
    if (drum.empty()) {
        for (int s = 0; s < slotCount; ++s) {
            slots[s] = noise(6000000, 10 + s);
            mainSample[s] = slots[s].data();
            mainSampleLen[s] = static_cast<uint32_t>(slots[s].size());
        }
        drum = noise(44100, 99);
        drumSample = drum.data();
        drumSampleLen = static_cast<uint32_t>(drum.size());
        startUpRecord(song);
        static constexpr int32_t lengths[] = {1, 2, 4, 8, 16, 32};
        for (int t = 0; t < sampleTrackCount; ++t) {
            song.tracks[t].sample = t % slotCount;
            song.tracks[t].length = lengths[t % 6];
            song.tracks[t].offset = 1376u * t;
        }
    }
    if (loopLength != loopLengthForTempo(tempo) || !loop[0]) changeTempo(tempo);
}

void allTracks(bool on, int volume = 100) {
    for (int t = 0; t < trackCount; ++t) {
        setTrackOn(t, on);
        setTrackVolume(t, volume);
        for (int step = 0; step < patternSteps; ++step) setPatternStep(t, step, on ? 1 : 0);
    }
}

enum Mixer { ours, sdl, copy };

void BM_Mix(benchmark::State& state) {
    const auto which = static_cast<Mixer>(state.range(0));
    const auto bytes = static_cast<uint32_t>(state.range(1));
    auto src = noise(bytes, 1);
    auto dst = noise(bytes, 2);
    for (auto _ : state) {
        if (which == ours) mixAudio(dst.data(), src.data(), bytes, 100);
        else if (which == sdl) SDL_MixAudio(dst.data(), src.data(), bytes, 100);
        else std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.SetLabel(which == ours ? "mixAudio" : which == sdl ? "SDL_MixAudio" : "memcpy");
}
BENCHMARK(BM_Mix)->ArgsProduct({{ours, sdl, copy}, {32768, 176400}});

// One device buffer in performance mode, every track on (41 have a loop: track 41 never does).
void BM_CallbackPerformance(benchmark::State& state) {
    loadSong(120);
    allTracks(true);
    seqMode.store(false);
    playing.store(false);
    std::vector<uint8_t> stream(32768);
    for (auto _ : state) {
        callback(nullptr, stream.data(), 32768);
        benchmark::DoNotOptimize(stream.data());
    }
}
BENCHMARK(BM_CallbackPerformance)->Unit(benchmark::kMicrosecond);

// The one device buffer of a measure that crosses its end in sequencer mode: the copy and the
// premix of the next step with every track patterned.
void BM_CallbackMeasureEnd(benchmark::State& state) {
    loadSong(static_cast<int>(state.range(0)));
    allTracks(true);
    seqMode.store(true);
    playing.store(true);
    std::vector<uint8_t> stream(32768);
    const uint32_t m = measureBytes();
    for (auto _ : state) {
        loopPos.store(m - 12560);
        callback(nullptr, stream.data(), 32768);
        benchmark::DoNotOptimize(stream.data());
    }
    playing.store(false);
}
BENCHMARK(BM_CallbackMeasureEnd)->Arg(120)->Arg(15)->Unit(benchmark::kMillisecond);

// The memory bound of a premix: the same source bytes read once and nothing written, 32 bytes
// a load, so that only memory sets the pace.
#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t readOnce(const uint8_t* p, uint32_t len) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    uint32_t i = 0;
    for (; i + 128 <= len; i += 128) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    uint64_t sum = static_cast<uint64_t>(_mm256_extract_epi64(all, 0) ^ _mm256_extract_epi64(all, 3));
    for (; i < len; ++i) sum += p[i];
    return sum;
}
#else
uint64_t readOnce(const uint8_t* p, uint32_t len) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < len; ++i) sum += p[i];
    return sum;
}
#endif

// The premix of one step with all 42 tracks patterned (41 with a loop) at one volume, and
// beside it the time to read the same 41 quarters once: premix_ms, readOnce_ms and their ratio.
// The two alternate, so each meets the caches as the other left them. inCache_ms is the same
// mix with its sources in the processor's second-level cache (the first 4 KiB of each, mixed
// over and over), scaled to the measure: about what the arithmetic costs when the reads come
// cheap. Below unity every sample of every source takes a truncating scale (three vector
// operations); at unity the source is added as it is.
void BM_Premix(benchmark::State& state) {
    loadSong(static_cast<int>(state.range(0)));
    allTracks(true, static_cast<int>(state.range(1)));
    const uint32_t m = measureBytes();
    totalMeasure.store(2);
    double premix = 0, bound = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint64_t sum = 0;
        for (int t = 0; t < trackCount; ++t)
            if (loop[t]) sum += readOnce(loop[t] + 2 * m, m);
        benchmark::DoNotOptimize(sum);
        const auto t1 = std::chrono::steady_clock::now();
        remixLoops();
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        bound += std::chrono::duration<double, std::milli>(t1 - t0).count();
        premix += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const uint8_t* sources[trackCount];
    int volumes[trackCount];
    int count = 0;
    for (int t = 0; t < trackCount; ++t)
        if (loop[t]) {
            sources[count] = loop[t] + 2 * m;
            volumes[count++] = trackVolume(t);
        }
    constexpr uint32_t window = 4096;
    constexpr int passes = 400;
    static uint8_t out[window];
    mixInOrderIntoSilence(out, sources, volumes, count, window);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) {
        mixInOrderIntoSilence(out, sources, volumes, count, window);
        benchmark::ClobberMemory();
    }
    const double inCache = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["premix_ms"] = premix / n;
    state.counters["readOnce_ms"] = bound / n;
    state.counters["ratio"] = premix / bound;
    state.counters["inCache_ms"] = inCache / passes * m / window;
}
BENCHMARK(BM_Premix)
    ->ArgNames({"tempo", "volume"})
    ->ArgsProduct({{120, 15}, {100, unityVolume}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The process's resident memory in MB, from /proc/self/status.
double residentMb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return static_cast<double>(kb) / 1024.0;
}

// A tempo change with 40 loaded tracks, as a held tempo key repeats it. A probe thread takes
// and releases the audio lock of an open (paused) device over and over; the longest it had to
// wait is the longest the tempo change kept the lock. The same tempo over and over: the loop
// memory is backed after the first; residentMb is the whole process's memory (the slots hold
// 24 MB).
void BM_ChangeTempo(benchmark::State& state) {
    const int tempo = static_cast<int>(state.range(0));
    startLoopMemory();
    loadSong(tempo);
    changeTempo(tempo);
    SDL_Init(SDL_INIT_AUDIO);
    openAudio();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> longestWait{0};
    std::thread probe([&] {
        while (!stop.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            SDL_LockAudio();
            const auto waited = std::chrono::steady_clock::now() - t0;
            SDL_UnlockAudio();
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
            if (ns > longestWait.load()) longestWait.store(ns);
            std::this_thread::yield();
        }
    });
    for (auto _ : state) changeTempo(tempo);
    stop.store(true);
    probe.join();
    SDL_CloseAudio();
    state.counters["longestLockWait_us"] = static_cast<double>(longestWait.load()) / 1000.0;
    state.counters["residentMb"] = residentMb();
}
BENCHMARK(BM_ChangeTempo)->Arg(120)->Arg(15)->Unit(benchmark::kMillisecond);

double timedChangeTempo(int tempo) {
    const auto t0 = std::chrono::steady_clock::now();
    changeTempo(tempo);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A tempo key's change as the program makes it: the main thread's part (the renders waited for
// up to tempoWaitMs, the rest left to the render workers and published by a later pass).
double timedTempoKey(int tempo) {
    const auto t0 = std::chrono::steady_clock::now();
    startTempoChange(tempo, tempoWaitMs);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Waits (up to 10 s) until the loop memory has given back what the loops no longer need; the
// seconds it took.
double secondsToRest() {
    const auto t0 = std::chrono::steady_clock::now();
    while (!loopMemoryAtRest() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A held tempo key as the program sees it, in a process that has not been slower than 120
// before: '-' from 120 down to 15 and '=' back up, a step every 30 ms (the key repeat), each
// key's change timed on this thread (its renders waited for up to tempoWaitMs); the first visit to 15 is shown apart from the other steps
// down, and so is the first step, which starts from rest. Then, at rest, the memory the loops
// hold (loopMb: the loop memory's resident pages), a jump from 120 straight to 15 and back, from
// rest, all on this thread, and the jump to 15 as a song load makes it (main thread's part,
// and until the loops play). Meaningful only as the first benchmark of its process: ./bench.sh
// runs it alone.
void BM_HeldTempoKey(benchmark::State& state) {
    startLoopMemory();
    loadSong(120);
    secondsToRest();
    const double mb = 1024.0 * 1024.0;
    state.counters["loopMbAt120"] = static_cast<double>(loopMemoryResident()) / mb;
    state.counters["residentMbAt120"] = residentMb();
    std::vector<double> down, up;
    for (auto _ : state) {
        for (int tempo = 119; tempo >= 15; --tempo) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            const double ms = timedTempoKey(tempo);
            if (tempo == 15) state.counters["first15_ms"] = ms;
            else down.push_back(ms);
            std::this_thread::sleep_until(next);
            finishTempoChange(0); // the main loop's pass
        }
        finishTempoChange(-1);
        state.counters["loopMbAt15"] = static_cast<double>(loopMemoryResident()) / mb;
        state.counters["residentMbAt15"] = residentMb();
        for (int tempo = 16; tempo <= 120; ++tempo) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            up.push_back(timedTempoKey(tempo));
            std::this_thread::sleep_until(next);
            finishTempoChange(0);
        }
        finishTempoChange(-1);
    }
    state.counters["fromRest_ms"] = down.front(); // 120 to 119, the spare memory given back before
    state.counters["downWorst_ms"] = *std::max_element(down.begin(), down.end());
    state.counters["downMedian_ms"] = median(down);
    state.counters["upWorst_ms"] = *std::max_element(up.begin(), up.end());
    state.counters["upMedian_ms"] = median(up);
    state.counters["restAfter_s"] = secondsToRest();
    state.counters["loopMbBack120"] = static_cast<double>(loopMemoryResident()) / mb;
    state.counters["residentMbBack120"] = residentMb();
    state.counters["jumpTo15_ms"] = timedChangeTempo(15);
    secondsToRest();
    state.counters["jumpTo120_ms"] = timedChangeTempo(120);
    // The same jump as a song load makes it: the main thread's part, and the time until the new
    // loops play, the main loop looking every millisecond.
    secondsToRest();
    const auto jumped = std::chrono::steady_clock::now();
    state.counters["loadJumpTo15Main_ms"] = timedTempoKey(15);
    while (tempoChangePending()) {
        finishTempoChange(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["loadJumpTo15Whole_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - jumped).count();
    changeTempo(120);
    state.counters["capacityTempo"] = 84672000.0 / loopCapacity();
}
BENCHMARK(BM_HeldTempoKey)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
