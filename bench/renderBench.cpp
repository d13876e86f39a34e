// garnove-song's figures: 64 measures of the demo song rendered offline, as the real-time factor
// (seconds of audio made per second of wall time). The engine alone into /dev/null, the whole
// render command with its load and its file, and the stems command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/loops.h"
#include "bench/demoBench.h"
#include "audio/render.h"
#include "cli/renderFiles.h"
#include "cli/renderFormat.h"
#include "cli/songReport.h"
#include "cli/songTool.h"
#include "song/samples.h"
#include "song/songInfo.h"

namespace {

constexpr double deviceBytesPerSecond = 44100.0 * 4;

void setRealTimeFactor(benchmark::State& state) {
    const double audioSeconds = demoMeasures * (measureBytes() / deviceBytesPerSecond);
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The engine's part: start at step 0, the callback for 64 measures, the WAV bytes written to
// /dev/null.
void BM_RenderDemoEngine(benchmark::State& state) {
    if (!inRunFolder(state)) return;
    forgetOtherSlots();
    LoadedSong loaded;
    std::string error;
    const RenderRange range{0, demoMeasures};
    if (!loadSongRecord("demo.lll", loaded, error) || !prepareRender("demo.lll", range, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!writeRenderFile("/dev/null", range, -1, wavFormat, {}, error)) state.SkipWithError(error.c_str());
    }
    setRealTimeFactor(state);
}
BENCHMARK(BM_RenderDemoEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tool's command as a user runs it: the song read and repaired, the samples loaded, every
// loop built, and the file written.
void runCommand(benchmark::State& state, const char* command, const std::string& out) {
    if (!inRunFolder(state)) return;
    forgetOtherSlots();
    const std::vector<std::string> words = {
        "garnove-song", command, "demo.lll", out, "--measures", std::to_string(demoMeasures)};
    for (auto _ : state)
        if (!songToolQuietly(words)) state.SkipWithError("the command failed");
    setRealTimeFactor(state);
}

void BM_RenderDemoCommand(benchmark::State& state) {
    const std::string out = "/tmp/garnove-song-bench-" + std::to_string(getpid()) + ".wav";
    runCommand(state, "render", out);
    std::remove(out.c_str());
}
BENCHMARK(BM_RenderDemoCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fifteen stems of 64 measures each; the factor counts the song's 64 measures once.
void BM_StemsDemoCommand(benchmark::State& state) {
    const std::string folder = "/tmp/garnove-song-bench-stems-" + std::to_string(getpid());
    runCommand(state, "stems", folder);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StemsDemoCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
