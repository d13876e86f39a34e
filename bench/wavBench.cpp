// Loading a WAV that needs every conversion step: a minute of 48 kHz 24-bit stereo, read by
// libsndfile and resampled to 44100 Hz. A load runs beside the main loop (bench/loadBench.cpp
// for the main loop meanwhile); this is what it costs one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sndfile.h>

#include "song/wavLoad.h"

static std::string writeMinuteAt48k() {
    std::string path = (std::filesystem::temp_directory_path() / "garnoveWavBench.wav").string();
    const int rate = 48000, seconds = 60;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return {};
    std::vector<double> frames(2 * rate);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            double t = double(s * rate + i) / rate;
            frames[2 * i] = 0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 5000 * t);
            frames[2 * i + 1] = 0.5 * std::sin(2 * M_PI * 1000 * t);
        }
        sf_writef_double(file, frames.data(), rate);
    }
    sf_close(file);
    return path;
}

static void loadMinuteOf48kHz24BitStereo(benchmark::State& state) {
    static const std::string path = writeMinuteAt48k();
    if (path.empty()) {
        state.SkipWithError("could not write the fixture");
        return;
    }
    uint32_t bytes = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        if (!loadWavFile(path.c_str(), &data, &bytes)) {
            state.SkipWithError("the load failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    state.counters["deviceBytes"] = bytes;
}
BENCHMARK(loadMinuteOf48kHz24BitStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
