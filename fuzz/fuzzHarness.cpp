// The fuzz targets' shared set-up and reset; see fuzzHarness.h.
#include "fuzz/fuzzHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/startState.h"
#include "audio/transport.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

static std::string workFolder;
static std::vector<uint8_t> drumFixture;

static void fail(const char* what) {
    std::fprintf(stderr, "fuzz set-up: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

static uint8_t* copyOf(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// libFuzzer reads its arguments after LLVMFuzzerInitialize returns, once the working folder
// has changed.
static void makePathsAbsolute(int argc, char** argv) {
    static const char* const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string prefix;
        if (arg.starts_with("-")) {
            for (const char* flag : pathFlags)
                if (arg.starts_with(flag)) prefix = flag;
            if (prefix.empty()) continue;
            arg.erase(0, prefix.size());
        }
        if (arg.empty() || arg.starts_with("/")) continue;
        // An artifact prefix is a folder with a slash, or a file name's start: keep its end.
        std::string absolute = (std::filesystem::current_path() / arg).string();
        argv[i] = strdup((prefix + absolute).c_str()); // kept for the whole run
    }
}

void setUpFuzzing(int* argc, char*** argv) {
    makePathsAbsolute(*argc, *argv);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) fail("SDL_Init");
    if (TTF_Init() < 0) fail("TTF_Init");
    font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
    if (font == nullptr) fail("the font in " GARNOVE_RUN_DIR);
    screen = SDL_SetVideoMode(windowWidth, windowHeight, windowDepth, 0);
    if (screen == nullptr) fail("SDL_SetVideoMode");

    // In memory where the machine has it: every input is written to a file and read back.
    std::error_code noShm;
    const bool shm = std::filesystem::is_directory("/dev/shm", noShm) && access("/dev/shm", W_OK) == 0;
    const std::filesystem::path temp = shm ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (temp / "garnove-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) fail("the working folder");
    workFolder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workFolder, ignored);
    });

    // A drum hit of 30000 bytes, shorter than the hit at slow tempos: a ramp of 16-bit samples.
    drumFixture.resize(30000);
    for (size_t i = 0; i + 1 < drumFixture.size(); i += 2) {
        drumFixture[i] = static_cast<uint8_t>(i / 2);
        drumFixture[i + 1] = static_cast<uint8_t>(i / 512);
    }
}

void resetSystem(const std::vector<uint8_t> (&slots)[4]) {
    resetSongAndEngine();
    seqDispWindow = 0;
    for (int s = 0; s < slotCount; ++s) {
        mainSample[s] = copyOf(slots[s]);
        mainSampleLen[s] = static_cast<uint32_t>(slots[s].size());
    }
    std::free(drumSample);
    drumSample = copyOf(drumFixture);
    drumSampleLen = static_cast<uint32_t>(drumFixture.size());
}

void writeInput(const char* name, const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror(name);
        std::abort();
    }
}

uint32_t shortLoopLength(uint32_t choice) {
    static const uint32_t lengths[] = {4096, 84756, 1028, 20004, 96};
    return lengths[choice % std::size(lengths)];
}

void callbackOnce(uint32_t bytes) {
    static uint8_t stream[65536];
    bytes = std::min<uint32_t>(bytes, sizeof stream) & ~3u; // SDL asks for whole frames
    std::memset(stream, 0, bytes);
    const bool plays = !seqMode.load() || playing.load();
    SDL_LockAudio();
    callback(nullptr, stream, static_cast<int>(bytes));
    SDL_UnlockAudio();
    // A callback that plays leaves the position inside the measure, and the sequencer never
    // plays in performance mode.
    if (plays && bytes > 0 && loopPos.load() >= measureBytes()) std::abort();
    if (playing.load() && !seqMode.load()) std::abort();
}

// `lead` bytes (whole frames, at least one) before the end of the current measure.
static void nearMeasureEnd(uint32_t lead) {
    const uint32_t m = measureBytes();
    lead = std::clamp<uint32_t>(lead & ~3u, 4, 65536);
    loopPos.store(lead < m ? m - lead : 0);
}

void playBothModes(uint32_t measureSeed, uint32_t step, uint32_t lead) {
    // Device buffers of 32768 bytes, or at short loop lengths a little over a measure, so
    // that each crosses a measure end or two rather than hundreds.
    const uint32_t bytes = std::min<uint32_t>(32768, measureBytes() + 4 + (lead & ~3u) % 4096);
    loadPatternColumn(std::nullopt); // performance mode, stopped, step 0
    measure.store(static_cast<int32_t>(measureSeed));
    nearMeasureEnd(lead);
    callbackOnce(bytes);
    callbackOnce(bytes);
    callbackOnce(bytes);

    playFromCursorOrHalt(step); // the sequencer, playing from `step`
    nearMeasureEnd(lead);
    callbackOnce(bytes);
    callbackOnce(bytes);
    callbackOnce(bytes);
}
