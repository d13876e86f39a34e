// Shared by the song tool's benchmarks: the demo song in the run folder, and sample slots made
// safe to load into again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/songTool.h"
#include "song/samples.h"

constexpr uint32_t demoMeasures = 64;

// The sample slots may hold buffers that another benchmark of this process owns; the render
// would release them as its own when it loads the demo's samples. Forget them.
inline void forgetOtherSlots() {
    for (int s = 0; s < slotCount; ++s) {
        mainSample[s] = nullptr;
        mainSampleLen[s] = 0;
    }
    drumSample = nullptr;
    drumSampleLen = 0;
}

// In the run folder with the demo song, or the benchmark skipped with the reason.
inline bool inRunFolder(benchmark::State& state) {
    if (chdir(GARNOVE_RUN_DIR) == 0 && access("demo.lll", R_OK) == 0) return true;
    state.SkipWithError("demo.lll is not in the run folder; build the project first");
    return false;
}

// Runs garnove-song with `words` (the program's name first) and returns whether it succeeded.
// What it reports on standard output would run into the figures: it goes to /dev/null.
inline bool songToolQuietly(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    const bool done = songToolMain(static_cast<int>(words.size()), argv.data()) == exitDone;
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    return done;
}
