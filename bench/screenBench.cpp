// One full redraw of the main screen, the worst the main loop meets: every track named, every
// step in view marked, all slots loaded, sequencer mode with the playhead in view; with the
// texts rendered anew and with kept renderings, the rows compared and none sent (dummy video);
// and the periodic redraw that finds nothing changed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/keys.h"
#include "audio/playback.h"
#include "screen/mainScreen.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

static uint8_t benchSample[4];

static bool openHeadlessScreen() {
    if (screen != nullptr) return true;
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || TTF_Init() < 0) return false;
    font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
    screen = SDL_SetVideoMode(1000, 740, 16, 0);
    return font != nullptr && screen != nullptr;
}

// `stride` 1 marks every step in view; 2 every other step, so that no two marks touch.
static void fullSong(int stride) {
    startUpRecord(song);
    for (int t = 0; t <= drumTrack; ++t) {
        std::snprintf(song.trackNames[t], nameBytes, "Track name %d", t + 1);
        song.tracks[t].sample = t % slotCount;
        song.tracks[t].offset = 1378u * 1000u * static_cast<uint32_t>(t);
        song.tracks[t].on = static_cast<uint8_t>(t % 2);
        std::memset(song.tracks[t].pattern, 0, patternSteps);
        for (int k = 0; k < stepsInView; k += stride) song.tracks[t].pattern[k] = 1;
    }
    for (int s = 0; s < slotCount; ++s) {
        std::snprintf(song.sampleNames[s], nameBytes, "sample%d.wav", s + 1);
        mainSample[s] = benchSample;
    }
    std::strcpy(currentFile, "a song file.lll");
    seqMode = true;
    playing = true;
    totalMeasure = 17;
    seqDispWindow = 0;
}

static void BM_drawMainScreen(benchmark::State& state) {
    if (!openHeadlessScreen()) {
        state.SkipWithError("no headless screen or font (run with SDL_VIDEODRIVER=dummy)");
        return;
    }
    fullSong(static_cast<int>(state.range(0)));
    keepRenderedTexts = state.range(1) != 0;
    drawMainScreen(12, 30);
    for (auto _ : state) {
        forgetDrawnFrame(); // every frame drawn in full, as after any change
        drawMainScreen(12, 30);
    }
    keepRenderedTexts = true;
}
// kept:0 renders every text anew, as every redraw once did; kept:1 is the program's redraw.
BENCHMARK(BM_drawMainScreen)
    ->ArgNames({"stride", "kept"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The periodic redraw when nothing changed: recorded, found to repeat the last frame, skipped.
static void BM_drawMainScreenUnchanged(benchmark::State& state) {
    if (!openHeadlessScreen()) {
        state.SkipWithError("no headless screen or font (run with SDL_VIDEODRIVER=dummy)");
        return;
    }
    fullSong(1);
    drawMainScreen(12, 30);
    for (auto _ : state) drawMainScreen(12, 30);
}
BENCHMARK(BM_drawMainScreenUnchanged)->Unit(benchmark::kMillisecond);
