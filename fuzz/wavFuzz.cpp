// Fuzz target: a WAV file. The input is the file, loaded into the first slot the way F1 and a
// song load load it and, by one bit of its last byte, as the drum sample too. Whatever loads
// must be in the device format; it is then rendered into four tracks' loops at a short loop
// length, played in both modes through measure ends, and the drum channel built from it. The
// input's last bytes choose the loop length, the tracks' slices and offsets, so that a valid
// file keeps them as padding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "fuzz/fuzzHarness.h"
#include "song/samples.h"
#include "song/wavConvert.h"

static const std::vector<uint8_t> noSlots[4];

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setUpFuzzing(argc, argv);
    return 0;
}

// A load gives whole frames of device-format audio, at most the longest a slot takes.
static void checkLoaded(const uint8_t* data, uint32_t len) {
    if (data == nullptr || len == 0 || len % deviceFrameBytes != 0 || len > maxWavFrames * deviceFrameBytes)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetSystem(noSlots);
    // The last eight bytes, read from the end.
    uint8_t tail[8] = {};
    for (size_t i = 0; i < 8 && i < size; ++i) tail[i] = data[size - 1 - i];

    writeInput("fuzz.wav", data, size);
    std::strcpy(song.sampleNames[0], "fuzz.wav");
    const bool loaded = loadSampleSlot(0);
    if (loaded) checkLoaded(mainSample[0], mainSampleLen[0]);
    if (tail[0] & 1) {
        writeInput("drum_sample.wav", data, size);
        if (loadDrumSample()) checkLoaded(drumSample, drumSampleLen);
    }
    if (!loaded && !(tail[0] & 1)) return 0;

    // Tracks 0..3 cut slices from the slot; every other sample track uses the empty last slot.
    static const int32_t lengths[] = {1, 2, 4, 8, 16, 32};
    for (int t = 0; t < sampleTrackCount; ++t) song.tracks[t].sample = t < 4 ? 0 : 3;
    for (int t = 0; t < 4; ++t) {
        song.tracks[t].length = lengths[(tail[1] >> (2 * t)) % 6];
        song.tracks[t].offset = static_cast<uint32_t>(tail[2 + t]) * 0x10101u;
        setTrackOn(t, true);
        setPatternStep(t, tail[6] % 8, 1);
    }
    rebuildLoops(shortLoopLength(tail[0] >> 1));
    incLoop(static_cast<int>(tail[7] % 4), tail[7]); // the offset keys' render
    playBothModes(tail[6], tail[6] % 8, 4096u * (1 + tail[7] % 16));
    return 0;
}
