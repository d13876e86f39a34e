// Shared by the libFuzzer targets: a headless system set up once per process (the dummy video
// driver, the font, a private working folder, the drum sample, every track at its defaults)
// and brought back to the same start before every input, so that an input plays the same way
// whatever ran before it. No audio device is opened: the target calls the callback itself, on
// its own thread, as the audio thread would, and the audio lock is then a no-op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of an input read one field at a time; past the end every read gives 0.
struct InputBytes {
    const uint8_t* data;
    size_t size;
    size_t at;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    bool empty() const { return at >= size; }
};

// Once per process, from LLVMFuzzerInitialize: SDL's dummy video driver (unless the environment
// names another), SDL_ttf with the build's font, the 1000 x 740 surface, and a fresh working
// folder under /dev/shm (or the temporary folder) made the current one. Relative paths among the arguments (corpus folders,
// inputs to run, -artifact_prefix, -exact_artifact_path, -dict) are made absolute first, so
// that they still name what the caller meant.
void setUpFuzzing(int* argc, char*** argv);

// Before every input: the song and the engine as right after start-up (resetSongAndEngine: the
// record at its defaults, tempo 120, the sequencer stopped at step 0, measure 5), the pattern
// window at step 0, the slots holding `slots` (each a fresh copy, since a successful load frees
// the old data; an empty vector leaves the slot empty).
void resetSystem(const std::vector<uint8_t> (&slots)[4]);

// Writes `bytes` to `name` in the working folder.
void writeInput(const char* name, const uint8_t* bytes, size_t size);

// A loop length to build at where the length does not matter, in bytes, one of a few by
// `choice`: whole frames, some of them not whole measures or slices, one (tempo 999's) from a
// real tempo, one that leaves no slice of 32 a frame. A loop at tempo 15 is 5.6 MB, and
// rendering 41 of them would take all of a run.
uint32_t shortLoopLength(uint32_t choice);

// Plays both modes through a measure end each: performance mode from `measureSeed`, then the
// sequencer from step `step`; `lead` bytes before each measure end, then three device buffers
// (of 32768 bytes, shorter where a measure is much shorter). Leaves the sequencer playing.
void playBothModes(uint32_t measureSeed, uint32_t step, uint32_t lead);

// One callback of `bytes` bytes (at most 65536, whole frames) into a silent stream, as SDL
// calls it; aborts when a playing callback leaves the position outside the measure, or the
// sequencer plays in performance mode.
void callbackOnce(uint32_t bytes);
