// The soak: the whole program, started as it starts, in a scratch folder holding the demo kit,
// plays at full speed while random key presses come through its main loop for a given time:
// every command of the key table, typed track names, song saves and loads, sample loads
// that work and that fail, bursts of tempo keys. SDL's disk driver writes the sound into a pipe
// that a thread of this program drains and counts. Meant for the ThreadSanitizer build
// (soak.sh), where a race ends the run; prints what it played and did.
//
// Usage: garnoveSoak SECONDS, with SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk
// SDL_DISKAUDIODELAY=0 (soak.sh sets them). Exits 0 when the time is up and all went well.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "audio/playback.h"
#include "song/song.h"

namespace fs = std::filesystem;

static std::atomic<uint64_t> bytesPlayed{0};   // everything the device wrote
static std::atomic<uint64_t> framesAudible{0}; // frames of it that are not silence

// Drains the pipe that the disk driver writes: the callback's output, buffer after buffer,
// silent ones (a stopped sequencer) included.
static void drainSound(std::string pipe) {
    int fd = open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    static uint32_t block[1 << 14];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) break;
        bytesPlayed.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        // A read may in principle end inside a frame; the whole frames of each read are near
        // enough for a figure.
        uint64_t audible = 0;
        for (ssize_t i = 0; i < n / 4; ++i) audible += block[i] != 0;
        framesAudible.fetch_add(audible, std::memory_order_relaxed);
    }
    close(fd);
}

namespace {
struct Soak {
    std::mt19937 rng{65015};
    std::vector<SDLKey> batch;
    uint64_t keys = 0, prompts = 0, songLoads = 0, sampleLoads = 0, tempoKeys = 0;

    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) batch.push_back(static_cast<SDLKey>(*c));
    }
    // A prompt key, a name typed into it, then Return (or now and then Escape).
    void prompt(SDLKey key, const char* text) {
        batch.push_back(key);
        type(text);
        batch.push_back(pick(8) == 0 ? SDLK_ESCAPE : SDLK_RETURN);
        ++prompts;
    }

    void fillBatch() {
        static const char* const songs[] = {"demo", "soak", "missing"};
        static const char* const samples[] = {"beat", "bass", "chords", "lead", "nothere"};
        // Keys that never open a prompt on these columns. Left and Right are left out: the
        // cursor column is set for each batch, so that a column key cannot open the name
        // prompt unasked.
        static const SDLKey plain[] = {
            SDLK_MINUS,     SDLK_EQUALS, SDLK_1,      SDLK_2,    SDLK_3,    SDLK_0,   SDLK_q,      SDLK_w,
            SDLK_p,         SDLK_k,      SDLK_UP,     SDLK_DOWN, SDLK_HOME, SDLK_END, SDLK_PAGEUP, SDLK_PAGEDOWN,
            SDLK_F12,       SDLK_g,      SDLK_b,      SDLK_d,    SDLK_c,    SDLK_f,   SDLK_v,      SDLK_SPACE,
            SDLK_BACKQUOTE, SDLK_m,      SDLK_RETURN, SDLK_TAB,  SDLK_x /* no command */};
        static const int columns[] = {0, 2, 3, 4, 5, 6, 9, 37, 69};
        batch.clear();
        if (pick(40) == 0) {
            cursorCol = columnName;
            prompt(SDLK_g, "soak track");
            return;
        }
        cursorCol = columns[pick(9)];
        const int count = 2 + pick(8);
        for (int i = 0; i < count; ++i) batch.push_back(plain[pick(sizeof plain / sizeof plain[0])]);
        switch (pick(30)) {
        case 0: prompt(SDLK_s, "soak"); break;
        case 1:
            prompt(SDLK_l, songs[pick(3)]);
            ++songLoads;
            break;
        case 2:
            prompt(static_cast<SDLKey>(SDLK_F1 + pick(4)), samples[pick(5)]);
            ++sampleLoads;
            break;
        case 3: // a run of tempo keys, far up or down
            for (int i = 0, n = 10 + pick(60), key = pick(2); i < n; ++i)
                batch.push_back(key ? SDLK_EQUALS : SDLK_MINUS);
            break;
        default: break;
        }
    }

    void pass() {
        fillBatch();
        for (SDLKey key : batch) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = key;
            SDL_PushEvent(&event);
            if (key == SDLK_MINUS || key == SDLK_EQUALS) ++tempoKeys;
        }
        keys += batch.size();
        mainLoopPass();
    }
};
} // namespace

static bool copyKit(const fs::path& folder) {
    std::error_code error;
    for (const char* name :
         {"fixedsys.ttf", "drum_sample.wav", "beat.wav", "bass.wav", "chords.wav", "lead.wav", "demo.lll"}) {
        fs::copy_file(fs::path(GARNOVE_RUN_DIR) / name, folder / name, error);
        if (error) {
            std::fprintf(stderr, "soak: cannot copy %s from %s: %s\n", name, GARNOVE_RUN_DIR, error.message().c_str());
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    std::string pattern = (fs::temp_directory_path() / "garnove-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path folder = pattern;
    if (!copyKit(folder) || chdir(folder.c_str()) != 0) return 2;
    const std::string pipe = (folder / "sound.pipe").string();
    if (mkfifo(pipe.c_str(), 0600) != 0) return 2;
    setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);
    std::thread drain(drainSound, pipe);

    if (startUp() != startedUp) {
        drain.detach(); // may wait for a device that never opened
        return 3;
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    Soak soak;
    uint64_t passes = 0;
    uint64_t lastReport = 0;
    while (running && std::chrono::steady_clock::now() < end) {
        soak.pass();
        ++passes;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin);
        if (static_cast<uint64_t>(elapsed.count()) >= lastReport + 60) {
            lastReport = static_cast<uint64_t>(elapsed.count());
            std::printf("soak: %4llu s, %.2f hours of sound, %llu keys\n", static_cast<unsigned long long>(lastReport),
                        static_cast<double>(bytesPlayed.load()) / (176400.0 * 3600),
                        static_cast<unsigned long long>(soak.keys));
            std::fflush(stdout);
        }
    }
    const bool stillRunning = running;
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
    runMainLoop();
    shutDown(); // closes the device, and so the pipe: the drain ends
    drain.join();

    const double soundSeconds = static_cast<double>(bytesPlayed.load()) / 176400.0;
    const double audibleSeconds = static_cast<double>(framesAudible.load()) / 44100.0;
    std::printf(
        "soak: %ld s of running: %.0f s of sound (%.2f hours, %.0f times real time), "
        "%.2f hours of it not silent\n"
        "soak: %llu passes of the main loop, %llu key presses, %llu prompts, %llu song loads, "
        "%llu sample loads, %llu tempo keys; tempo at the end %d\n",
        seconds, soundSeconds, soundSeconds / 3600, soundSeconds / static_cast<double>(seconds > 0 ? seconds : 1),
        audibleSeconds / 3600, static_cast<unsigned long long>(passes), static_cast<unsigned long long>(soak.keys),
        static_cast<unsigned long long>(soak.prompts), static_cast<unsigned long long>(soak.songLoads),
        static_cast<unsigned long long>(soak.sampleLoads), static_cast<unsigned long long>(soak.tempoKeys), song.tempo);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!stillRunning) {
        std::printf("soak: the main loop stopped early\n");
        return 4;
    }
    if (bytesPlayed.load() == 0) {
        std::printf("soak: no sound was played\n");
        return 5;
    }
    return 0;
}
