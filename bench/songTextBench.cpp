// garnove-song dump and build of the fullest song: every track named, on and set at every
// step, and of a song of random bytes, whose every field needs its stored form; and build of
// the largest texts it reads, in shapes no song has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "cli/songText.h"

namespace {

const Song& fullSong() {
    static Song record;
    static bool made = false;
    if (made) return record;
    startUpRecord(record);
    for (int s = 0; s < slotCount; ++s) std::snprintf(record.sampleNames[s], nameBytes, "sample-%d.wav", s + 1);
    for (int t = 0; t < trackCount; ++t) {
        Track& track = record.tracks[t];
        track.sample = t % slotCount;
        track.offset = 1378u * 4 * static_cast<uint32_t>(t);
        track.length = 1 << (t % 6);
        track.volume = 100 + t;
        track.on = 1;
        for (uint8_t& step : track.pattern) step = 1;
        std::snprintf(record.trackNames[t], nameBytes, "track number %d", t + 1);
    }
    made = true;
    return record;
}

const Song& randomSong() {
    static Song record;
    std::mt19937 random(7);
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(random());
    return record;
}

void dumpSong(benchmark::State& state, const Song& record) {
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = songJson(record);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["textBytes"] = static_cast<double>(size);
}

void buildSong(benchmark::State& state, const Song& record) {
    const std::string text = songJson(record);
    static Song back;
    std::string error;
    for (auto _ : state) {
        if (!songFromJson(text, back, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(back);
    }
}

BENCHMARK_CAPTURE(dumpSong, fullest, fullSong())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildSong, fullest, fullSong())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dumpSong, randomBytes, randomSong())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildSong, randomBytes, randomSong())->Unit(benchmark::kMillisecond);

// Texts of the largest size build takes, in shapes no song has: the time to refuse each (or, for
// the longest steps text, to build it) shows that the reading stays linear in the text.
std::string largestText(int shape) {
    const std::size_t size = maxSongTextBytes - 64;
    std::string text;
    if (shape == 0) {
        text = "{\"tracks\": [{}";
        while (text.size() < size) text += ",{}";
        return text + "]}";
    }
    if (shape == 1) return std::string(size / 2, '[') + std::string(size / 2, ']');
    text = "{\"tracks\": [{\"number\": 1, \"steps\": \"0-1023";
    while (text.size() < size) text += ", 0-1023";
    return text + "\"}]}";
}

void readLargestText(benchmark::State& state) {
    const std::string text = largestText(static_cast<int>(state.range(0)));
    static Song back;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(songFromJson(text, back, error));
    state.counters["textMiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(readLargestText)->ArgName("manyObjects0_deep1_longSteps2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
