// What a long sample load costs the player: the main loop while a ten-minute 48 kHz 24-bit
// mono file loads on its own thread (the command that starts it, the longest pass, the load's
// own time), and the CPU time of loads at the limits a load may reach (song/wavConvert.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// A 16-bit PCM header for `frames` frames and the frames as a hole in the file: decoding and
// resampling cost the same for silence as for sound.
std::string writeSilence(const char* name, uint32_t rate, uint16_t channels, uint64_t frames) {
    const std::string path = benchFolder() + "/" + name;
    const uint64_t bytes = frames * channels * 2;
    uint8_t head[44] = {};
    const auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(head, "RIFF", 4);
    put(4, static_cast<uint32_t>(36 + bytes), 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * channels * 2u, 4);
    put(32, channels * 2u, 2);
    put(34, 16, 2);
    std::memcpy(head + 36, "data", 4);
    put(40, static_cast<uint32_t>(bytes), 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    const bool written = std::fwrite(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    if (!written || truncate(path.c_str(), static_cast<off_t>(sizeof head + bytes)) != 0) return {};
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

// One load on this thread: its CPU time is what the load costs one core.
void loadOnce(benchmark::State& state, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    uint32_t len = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!loadWavFile(path.c_str(), &data, &len)) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        std::free(data);
    }
    state.counters["deviceSeconds"] = len / double(deviceBytesPerSecond);
}

// The limits: all the frames a source at another rate may have, from 48 kHz and from 768 kHz;
// nearly all the samples one may have: ten minutes of 17 channels at the device's rate.
void BM_LoadAtTheResampleCeilingFrom48kHz(benchmark::State& state) {
    loadOnce(state, writeSilence("ceiling48k.wav", 48000, 2, maxResampledFrames));
}
void BM_LoadAtTheResampleCeilingFrom768kHz(benchmark::State& state) {
    loadOnce(state, writeSilence("ceiling768k.wav", maxSourceRate, 2, maxResampledFrames));
}
void BM_LoadAtTheSampleCeilingIn17Channels(benchmark::State& state) {
    loadOnce(state, writeSilence("ceiling17ch.wav", deviceRate, 17, maxWavFrames)); // 449.8 million samples
}
BENCHMARK(BM_LoadAtTheResampleCeilingFrom48kHz)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadAtTheResampleCeilingFrom768kHz)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadAtTheSampleCeilingIn17Channels)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
