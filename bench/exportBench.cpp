// garnove-song's exports as a user runs them: 64 measures of the demo rendered to WAV, FLAC,
// Ogg Vorbis and MP3 (as the real-time factor), its MP3 stems on one core and on all, the
// demo packed, and the MIDI file and the map
// of a song of 1024 steps (the demo's 64 steps over and over).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "audio/loops.h"
#include "bench/demoBench.h"
#include "cli/songTool.h"
#include "cli/stemFiles.h"
#include "song/samples.h"
#include "song/song.h"

namespace {

namespace fs = std::filesystem;

bool runTool(std::vector<std::string> words) {
    words.insert(words.begin(), "garnove-song");
    return songToolQuietly(words);
}

bool inDemoFolder(benchmark::State& state) {
    forgetOtherSlots();
    return inRunFolder(state);
}

const std::string scratch = "/tmp/garnove-export-bench-" + std::to_string(getpid());

void BM_RenderDemoAs(benchmark::State& state, const char* suffix) {
    if (!inDemoFolder(state)) return;
    const std::string out = scratch + suffix;
    for (auto _ : state)
        if (!runTool({"render", "demo.lll", out, "--measures", std::to_string(demoMeasures)}))
            state.SkipWithError("the render failed");
    const double audioSeconds = demoMeasures * (measureBytes() / (44100.0 * 4));
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_kB"] = static_cast<double>(fs::file_size(out)) / 1000;
    fs::remove(out);
}
BENCHMARK_CAPTURE(BM_RenderDemoAs, wav, ".wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderDemoAs, flac, ".flac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderDemoAs, ogg, ".ogg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderDemoAs, mp3, ".mp3")->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo's stems (64 measures) as MP3, one worker and then a worker a core: the time of each
// and the speed-up, with the cores there were.
void BM_StemsDemoSideBySide(benchmark::State& state) {
    if (!inDemoFolder(state)) return;
    const std::string folder = scratch + "-stems";
    using Clock = std::chrono::steady_clock;
    double one = 0;
    double all = 0;
    for (auto _ : state) {
        for (int workers : {1, 0}) {
            stemWorkerLimit = workers;
            const auto start = Clock::now();
            if (!runTool({"stems", "demo.lll", folder, "--format", "mp3", "--measures", std::to_string(demoMeasures)}))
                state.SkipWithError("the stems failed");
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (workers == 1 ? one : all) += seconds;
            fs::remove_all(folder);
        }
        state.SetIterationTime(all);
    }
    stemWorkerLimit = 0;
    state.counters["one_worker_s"] = one / static_cast<double>(state.iterations());
    state.counters["all_cores_s"] = all / static_cast<double>(state.iterations());
    state.counters["speedup_x"] = all > 0 ? one / all : 0;
    state.counters["cores"] = availableCores();
}
BENCHMARK(BM_StemsDemoSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Into a fresh folder each time: five copies and two renders of the whole song.
void BM_PackDemo(benchmark::State& state) {
    if (!inDemoFolder(state)) return;
    const std::string folder = scratch + "-pack";
    for (auto _ : state) {
        if (!runTool({"pack", "demo.lll", folder})) state.SkipWithError("the pack failed");
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackDemo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo's kit beside a song of 1024 steps: the demo's record with its 64 steps repeated, or
// (`distinct`) with every track's steps set at random, half of them, so that hardly two steps
// hold the same tracks.
std::string longSong(benchmark::State& state, bool distinct) {
    const std::string folder = scratch + "-long";
    fs::create_directories(folder);
    for (const char* file : {"beat.wav", "bass.wav", "chords.wav", "lead.wav", "drum_sample.wav", "fixedsys.ttf"})
        fs::copy_file(fs::path(GARNOVE_RUN_DIR) / file, fs::path(folder) / file, fs::copy_options::overwrite_existing);
    std::ifstream in(fs::path(GARNOVE_RUN_DIR) / "demo.lll", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof(Song)) {
        state.SkipWithError("demo.lll is not a whole song");
        return "";
    }
    static Song record;
    std::memcpy(&record, bytes.data(), sizeof record);
    uint32_t random = 12345;
    for (int t = 0; t <= drumTrack; ++t) {
        Track& track = record.tracks[t];
        const bool used = std::any_of(track.pattern, track.pattern + demoMeasures, [](uint8_t b) { return b != 0; });
        for (int step = 0; step < patternSteps; ++step) {
            random = random * 1103515245 + 12345;
            if (distinct) track.pattern[step] = used && (random >> 16) % 2 == 0 ? 1 : 0;
            else if (step >= static_cast<int>(demoMeasures)) track.pattern[step] = track.pattern[step % demoMeasures];
        }
    }
    const std::string path = folder + "/long.lll";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
    return path;
}

void BM_LongSong(benchmark::State& state, const char* command, const char* suffix, bool distinct) {
    if (!inDemoFolder(state)) return;
    const std::string song = longSong(state, distinct);
    if (song.empty()) return;
    const std::string out = scratch + suffix;
    for (auto _ : state)
        if (!runTool({command, song, out})) state.SkipWithError("the command failed");
    state.counters["file_kB"] = static_cast<double>(fs::file_size(out)) / 1000;
    fs::remove(out);
    fs::remove_all(scratch + "-long");
}
BENCHMARK_CAPTURE(BM_LongSong, midi, "midi", ".mid", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongSong, map, "map", ".png", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongSong, midi_distinct_steps, "midi", ".mid", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongSong, map_distinct_steps, "map", ".png", true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
