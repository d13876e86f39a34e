// The longest the main thread keeps the audio lock in any command: every key of the key table
// (the prompt keys through the steps they run after the prompt), song and sample loads and tempo
// changes, with 42 patterned tracks on loaded slots, at tempos 15, 120 and 999.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <SDL.h>

#include "app/keys.h"
#include "screen/mainScreen.h"
#include "app/instrument.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "app/sampleCommand.h"
#include "song/samples.h"
#include "song/song.h"
#include "app/songCommands.h"
#include "song/songFile.h"

// The library's calls of SDL_LockAudio and SDL_UnlockAudio land here, ahead of SDL's own, and
// are timed from the moment the lock is held to its outermost release.
namespace {
using LockFunction = void (*)();
thread_local int lockDepth = 0;
thread_local std::chrono::steady_clock::time_point heldSince;
bool timingHolds = false; // only while the benchmark below runs its commands
double longestHold = 0;   // microseconds
std::string longestCommand;
const char* runningCommand = "";

LockFunction sdlFunction(const char* name) { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name)); }
} // namespace

extern "C" void SDL_LockAudio() {
    static const LockFunction lock = sdlFunction("SDL_LockAudio");
    lock();
    if (lockDepth++ == 0) heldSince = std::chrono::steady_clock::now();
}

extern "C" void SDL_UnlockAudio() {
    static const LockFunction unlock = sdlFunction("SDL_UnlockAudio");
    if (--lockDepth == 0 && timingHolds) {
        const double held =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - heldSince).count();
        if (held > longestHold) {
            longestHold = held;
            longestCommand = runningCommand;
        }
    }
    unlock();
}

namespace {

// The demo song with every track on and patterned at every step, the slots its samples.
void busySong() {
    for (int t = 0; t < trackCount; ++t) {
        song.tracks[t].sample = t % slotCount;
        setTrackOn(t, true);
        for (int step = 0; step < patternSteps; ++step) setPatternStep(t, step, 1);
    }
}

bool prompts(SDLKey key, int column) {
    const bool columnKey =
        key == SDLK_g || key == SDLK_b || key == SDLK_d || key == SDLK_c || key == SDLK_f || key == SDLK_v;
    return key == SDLK_s || key == SDLK_l || (key >= SDLK_F1 && key <= SDLK_F4) || (columnKey && column == columnName);
}

// The key's name for the report: the character it types, or SDL's key number.
const char* keyName(SDLKey key) {
    static char name[32];
    if (key > 32 && key < 127) std::snprintf(name, sizeof name, "key %c", static_cast<char>(key));
    else std::snprintf(name, sizeof name, "key %d", static_cast<int>(key));
    return name;
}

void run(const char* name, void (*command)()) {
    runningCommand = name;
    command();
}

void BM_LongestLockHold(benchmark::State& state) {
    if (chdir(GARNOVE_RUN_DIR) != 0 || access("demo.lll", R_OK) != 0) {
        state.SkipWithError("demo.lll is not in the run folder; build the project first");
        return;
    }
    // The sample slots may hold buffers another benchmark owns; the loads below would free them.
    for (int s = 0; s < slotCount; ++s) {
        mainSample[s] = nullptr;
        mainSampleLen[s] = 0;
    }
    drumSample = nullptr;
    SDL_Init(SDL_INIT_AUDIO);
    openAudio();
    SDL_PauseAudio(0);
    loadDrumSample();
    for (auto _ : state) {
        longestHold = 0;
        timingHolds = true;
        run("song load", [] { loadSongFrom("demo"); });
        busySong();
        writeSongFile("lockBench.lll", song);
        for (int tempo : {15, 120, 999}) {
            runningCommand = "tempo change";
            changeTempo(tempo);
            song.tempo = tempo;
            for (int column : {0, 2, 3, 4, 5, 6, 40, 69}) {
                cursorCol = column;
                for (int pass = 0; pass < 3; ++pass) {
                    cursorRow = pass == 2 ? drumTrack : 5;
                    for (int k = 0; k < keyTableSize; ++k) {
                        const KeyBinding& binding = keyTable[k];
                        if (binding.key == SDLK_ESCAPE || prompts(binding.key, column)) continue;
                        runningCommand = keyName(binding.key);
                        handleKey(binding.key);
                    }
                    // The tempo keys moved the tempo by one and back; the song stays busy.
                    busySong();
                }
            }
            run("sample load", [] { loadSampleNamed(0, "beat"); });
            run("song load", [] { loadSongFrom("lockBench"); });
        }
        unlink("lockBench.lll");
        timingHolds = false;
    }
    SDL_PauseAudio(1);
    SDL_CloseAudio();
    playing.store(false);
    state.counters["longestHold_us"] = longestHold;
    state.SetLabel("longest in: " + longestCommand);
}
BENCHMARK(BM_LongestLockHold)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
