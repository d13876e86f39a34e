// What a long sample load costs the player: the main loop while a ten-minute 48 kHz 24-bit
// mono file loads on its own thread (the command that starts it, the longest pass, the load's
// own time), and the CPU time of loads at the limits a load may reach (song/wavConvert.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>
#include <sndfile.h>

#include "app/instrument.h"
#include "app/sampleCommand.h"
#include "audio/startState.h"
#include "screen/text.h"
#include "song/sampleLoads.h"
#include "song/samples.h"
#include "song/sincResample.h"
#include "song/song.h"
#include "song/wavConvert.h"
#include "song/wavLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string benchFolder() {
    static const std::string folder = [] {
        static std::string pattern = (std::filesystem::temp_directory_path() / "garnoveLoadBench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return std::string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
        });
        return pattern;
    }();
    return folder;
}

// A tone of `seconds` at `rate` in `channels` channels and `format`, written with libsndfile.
std::string writeTone(const char* name, int rate, int channels, int format, int seconds) {
    const std::string path = benchFolder() + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return {};
    std::vector<double> second(static_cast<std::size_t>(rate) * channels);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i)
            for (int c = 0; c < channels; ++c)
                second[static_cast<std::size_t>(i) * channels + c] =
                    0.4 * std::sin(2 * M_PI * (440 + 110 * c) * (s + double(i) / rate));
        sf_writef_double(file, second.data(), rate);
    }
    sf_close(file);
    return path;
}

// A PCM file (16- or 24-bit) of `frames` frames: a second of a tone in each channel, over and
// over, written out in full (a hole in a file would cost the system more to read than data in
// its cache does).
std::string writePcm(const char* name, uint32_t rate, uint16_t channels, uint64_t frames, uint16_t bits) {
    const std::string path = benchFolder() + "/" + name;
    const uint32_t sampleBytes = bits / 8u;
    const uint64_t bytes = frames * channels * sampleBytes;
    uint8_t head[44] = {};
    const auto put = [](uint8_t* at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(head, "RIFF", 4);
    put(head + 4, static_cast<uint32_t>(36 + bytes), 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    put(head + 16, 16, 4);
    put(head + 20, 1, 2);
    put(head + 22, channels, 2);
    put(head + 24, rate, 4);
    put(head + 28, rate * channels * sampleBytes, 4);
    put(head + 32, channels * sampleBytes, 2);
    put(head + 34, bits, 2);
    std::memcpy(head + 36, "data", 4);
    put(head + 40, static_cast<uint32_t>(bytes), 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    bool written = std::fwrite(head, 1, sizeof head, file) == sizeof head;
    std::vector<uint8_t> second(static_cast<size_t>(rate) * channels * sampleBytes);
    for (uint32_t i = 0; i < rate; ++i)
        for (uint16_t c = 0; c < channels; ++c) {
            const double x = 0.4 * std::sin(2 * M_PI * (440 + 110 * c) * i / rate);
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(x * (1 << (bits - 1)))));
            put(second.data() + (static_cast<size_t>(i) * channels + c) * sampleBytes, v, sampleBytes);
        }
    for (uint64_t left = bytes; written && left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, second.size()));
        written = std::fwrite(second.data(), 1, n, file) == n;
        left -= n;
    }
    written = std::fclose(file) == 0 && written;
    if (!written) return {};
    return path;
}

bool openHeadlessProgram() {
    if (screen != nullptr) return true;
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || TTF_Init() < 0) return false;
    font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
    screen = SDL_SetVideoMode(windowWidth, windowHeight, windowDepth, 0);
    return font != nullptr && screen != nullptr &&
           loadWavFile(GARNOVE_RUN_DIR "/drum_sample.wav", &drumSample, &drumSampleLen);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// F1's load of the file, then main-loop passes until it is in its slot. A pass sleeps 20 ms and
// redraws every tenth time; "longestPassMs" is the most any pass took, sleep included.
void BM_MainLoopWhileTenMinutesOf48kHz24BitLoad(benchmark::State& state) {
    static const std::string path = writeTone("long48k24.wav", 48000, 1, SF_FORMAT_PCM_24, 600);
    if (path.empty() || !openHeadlessProgram() || chdir(benchFolder().c_str()) != 0) {
        state.SkipWithError("could not write the file or open the screen");
        return;
    }
    resetToStartUp();
    double commandMs = 0, longestPassMs = 0, loadSeconds = 0, passes = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        startSampleNamed(0, "long48k24");
        commandMs = msSince(start);
        while (sampleLoadPending(0)) {
            const Clock::time_point pass = Clock::now();
            mainLoopPass();
            longestPassMs = std::max(longestPassMs, msSince(pass));
            ++passes;
        }
        loadSeconds = msSince(start) / 1000;
    }
    state.counters["commandMs"] = commandMs;
    state.counters["longestPassMs"] = longestPassMs;
    state.counters["passes"] = passes;
    state.counters["loadSeconds"] = loadSeconds;
    state.counters["loaded"] = mainSampleLen[0] > 0 && std::strcmp(song.sampleNames[0], "long48k24.wav") == 0;
    emptySlots();
}
BENCHMARK(BM_MainLoopWhileTenMinutesOf48kHz24BitLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The CPU time of the whole process so far, every thread's, in seconds.
double processCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// One load on this thread, as F1 to F4 and a song load run it: its time on the clock
// ("Time"), the CPU time of all its threads, the cores it may use (run under `taskset -c 0,1`
// for a 2-core figure), and the most memory the process has held so far.
void loadOnce(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    uint32_t len = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        const double cpuBefore = processCpuSeconds();
        if (!loadWavFile(path.c_str(), &data, &len)) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        cpuSeconds = processCpuSeconds() - cpuBefore;
        std::free(data);
    }
    std::remove(path.c_str());
    cpu_set_t cores;
    state.counters["cores"] = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    state.counters["cpuSeconds"] = cpuSeconds;
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    state.counters["peakMB"] = static_cast<double>(use.ru_maxrss) / 1024; // the process's so far
    state.counters["deviceSeconds"] = len / double(deviceBytesPerSecond);
}

// Long recordings at the common high rates, 24-bit stereo: ten minutes, the longest a sample
// may be.
void BM_LoadTenMinutesOf48kHz24BitStereo(benchmark::State& state) {
    loadOnce(state, writePcm("ten48k24.wav", 48000, 2, 600ull * 48000, 24));
}
void BM_LoadTenMinutesOf96kHz24BitStereo(benchmark::State& state) {
    loadOnce(state, writePcm("ten96k24.wav", 96000, 2, 600ull * 96000, 24));
}
void BM_LoadTenMinutesOf192kHz24BitStereo(benchmark::State& state) {
    loadOnce(state, writePcm("ten192k24.wav", 192000, 2, 600ull * 192000, 24));
}
BENCHMARK(BM_LoadTenMinutesOf48kHz24BitStereo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadTenMinutesOf96kHz24BitStereo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadTenMinutesOf192kHz24BitStereo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The limits: all the frames a source at another rate may have (as many as twenty minutes at
// 192 kHz, which as a sample would run past ten minutes), at 384 kHz in 24-bit stereo and at
// 768 kHz; nearly all the samples one may have: ten minutes of 17 channels at the device's rate.
void BM_LoadAtTheResampleCeilingFrom384kHz24Bit(benchmark::State& state) {
    loadOnce(state, writePcm("ceiling384k.wav", 384000, 2, maxResampledFrames, 24));
}
void BM_LoadAtTheResampleCeilingFrom768kHz(benchmark::State& state) {
    loadOnce(state, writePcm("ceiling768k.wav", maxSourceRate, 2, maxResampledFrames, 16));
}
void BM_LoadAtTheSampleCeilingIn17Channels(benchmark::State& state) {
    loadOnce(state, writePcm("ceiling17ch.wav", deviceRate, 17, maxWavFrames, 16)); // 449.8 million samples
}
BENCHMARK(BM_LoadAtTheResampleCeilingFrom384kHz24Bit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadAtTheResampleCeilingFrom768kHz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoadAtTheSampleCeilingIn17Channels)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A long load dropped while its blocks are out on every core: the time from the stop to the
// end of loadWavFile ("stopMs"), which a song load or a second F-key load waits for.
void BM_StopOfATenMinute192kHzLoad(benchmark::State& state) {
    const std::string path = writePcm("stop192k.wav", 192000, 2, 600ull * 192000, 24);
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    double stopMs = 0;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        WavLoadControl control{&stop, {}};
        Clock::time_point ended{};
        std::thread load([&] {
            uint8_t* data = nullptr;
            uint32_t len = 0;
            failed = !loadWavFile(path.c_str(), &data, &len, &control);
            ended = Clock::now();
            if (!failed) std::free(data);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const Clock::time_point stoppedAt = Clock::now();
        stop = true;
        load.join();
        stopMs = std::chrono::duration<double, std::milli>(ended - stoppedAt).count();
    }
    std::remove(path.c_str());
    state.counters["stopMs"] = stopMs;
    state.counters["stopped"] = failed;
}
BENCHMARK(BM_StopOfATenMinute192kHzLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The resampler alone on one core: source frames a second ("items_per_second") from 48, 96,
// 192 and 768 kHz.
void BM_ResampleOnOneCore(benchmark::State& state) {
    const long rate = state.range(0);
    const SincPlan plan = sincPlan(static_cast<double>(deviceRate) / rate);
    const int64_t frames = 1 << 19;
    std::vector<float> input(2 * frames);
    for (int64_t i = 0; i < 2 * frames; ++i) input[i] = static_cast<float>(0.5 * std::sin(0.001 * i));
    std::vector<SincPosition> from;
    for (SincPosition at{plan.reach, 0.0}; at.frame + plan.reach < frames; sincAdvance(plan, at)) from.push_back(at);
    std::vector<float> out(2 * from.size());
    for (auto _ : state) {
        sincRender(plan, from.front(), from.size(), input.data(), 0, frames, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (frames - 2 * plan.reach));
}
BENCHMARK(BM_ResampleOnOneCore)->Arg(48000)->Arg(96000)->Arg(192000)->Arg(768000)->Unit(benchmark::kMillisecond);

} // namespace
