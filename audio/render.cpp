// Offline rendering through the instrument's own functions: changeTempo builds the loops,
// startAtStep starts the sequencer, callback plays it buffer by buffer, remixLoops (called by
// the callback) premixes every measure. Nothing here opens a device.
#include "audio/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/samples.h"
#include "song/wavLoad.h"

bool trackPlaysIn(int track, RenderRange range) {
    if (track < 0 || track > drumTrack || trackVolume(track) <= 0) return false;
    // Past 1024 measures every step has come round once.
    const uint32_t steps = std::min(range.measures, static_cast<uint32_t>(patternSteps));
    for (uint32_t k = 0; k < steps; ++k)
        if (patternStep(track, patternIndex(range.from + k)) != 0) return true;
    return false;
}

bool trackSoundsIn(int track, RenderRange range) {
    if (!trackPlaysIn(track, range) || loop[track] == nullptr) return false;
    return track == drumTrack ? drumSample != nullptr : slotData(song.tracks[track].sample) != nullptr;
}

// The files a render reads, by device and inode, so that no output is written over one of them.
struct FileId {
    dev_t device;
    ino_t inode;
};
static FileId inputs[2 + slotCount]; // the song, the drum sample, the four slots
static int inputCount = 0;

static void rememberInput(const std::string& path) {
    struct stat info{};
    if (inputCount < static_cast<int>(std::size(inputs)) && stat(path.c_str(), &info) == 0)
        inputs[inputCount++] = {info.st_dev, info.st_ino};
}

bool isRenderInput(const char* path) {
    struct stat info{};
    if (stat(path, &info) != 0) return false;
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].device == info.st_dev && inputs[i].inode == info.st_ino) return true;
    return false;
}

// Finds `name` for the song and, when it loads, puts its data in the empty slot `data`. An
// empty name loads nothing.
static SampleFile loadSampleFile(const char* songPath, const std::string& name, uint8_t*& data, uint32_t& len) {
    SampleFile file{name, foundNowhere, "", false, "", 0, 0, 0};
    file.path = findBesideSong(songPath, name, file.where);
    uint8_t* loaded = nullptr;
    uint32_t bytes = 0;
    if (file.path.empty() || !loadWavFile(file.path.c_str(), &loaded, &bytes)) return file;
    data = loaded;
    len = bytes;
    file.loads = true;
    file.deviceBytes = bytes;
    rememberInput(file.path);
    return file;
}

bool prepareRender(const char* songPath, RenderRange range, std::string& error) {
    inputCount = 0;
    rememberInput(songPath);
    // As right after start-up: no sample in any slot, so a slot that fails to load stays empty
    // even when an earlier render in this process filled it.
    for (int s = 0; s < slotCount; ++s) {
        std::free(mainSample[s]);
        mainSample[s] = nullptr;
        mainSampleLen[s] = 0;
    }
    std::free(drumSample);
    drumSample = nullptr;
    drumSampleLen = 0;
    // The order of start-up and of a song load: the drum sample, the four slots, then one tempo
    // setting that builds every loop and switches the drum channel on at volume 128.
    const SampleFile drum = loadSampleFile(songPath, drumSampleFile, drumSample, drumSampleLen);
    SampleFile slots[slotCount];
    for (int s = 0; s < slotCount; ++s)
        slots[s] = loadSampleFile(songPath, nameText(song.sampleNames[s]), mainSample[s], mainSampleLen[s]);
    changeTempo(song.tempo);
    seqMode.store(true, std::memory_order_relaxed);
    rewindTransport();

    for (int t = 0; t <= drumTrack; ++t) {
        if (!trackPlaysIn(t, range)) continue;
        const SampleFile& file = t == drumTrack ? drum : slots[song.tracks[t].sample];
        // A track on an empty slot is silent in the instrument as well.
        const std::string problem = file.name.empty() ? "" : sampleProblem(file, songPath);
        if (problem.empty()) continue;
        const std::string who = t == drumTrack ? "the drum channel" : "track " + std::to_string(t + 1);
        error = printableText(file.name) + ": " + problem + "; " + who + " plays in the steps rendered";
        return false;
    }
    return true;
}

uint64_t renderBytes(RenderRange range) { return uint64_t{range.measures} * measureBytes(); }

bool fitsWavFile(uint64_t audioBytes) { return audioBytes + wavHeaderBytes - 8 <= UINT32_MAX; }

static void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void wavHeader(uint8_t (&header)[wavHeaderBytes], uint32_t audioBytes) {
    std::memcpy(header, "RIFF", 4);
    putLe(header + 4, wavHeaderBytes - 8 + audioBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);         // format chunk bytes
    putLe(header + 20, 1, 2);          // PCM
    putLe(header + 22, 2, 2);          // channels
    putLe(header + 24, 44100, 4);      // frames per second
    putLe(header + 28, 44100 * 4, 4);  // bytes per second
    putLe(header + 32, 4, 2);          // bytes per frame
    putLe(header + 34, 16, 2);         // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, audioBytes, 4);
}

// Clears every pattern but `soloTrack`'s, so that each premix holds that track alone; the
// patterns are put back afterwards. No audio thread reads them meanwhile.
static uint8_t savedPatterns[trackCount][patternSteps];

static void keepOnlyPattern(int soloTrack) {
    for (int t = 0; t < trackCount; ++t) {
        std::memcpy(savedPatterns[t], song.tracks[t].pattern, patternSteps);
        if (t != soloTrack) std::memset(song.tracks[t].pattern, 0, patternSteps);
    }
}

static void restorePatterns() {
    for (int t = 0; t < trackCount; ++t) std::memcpy(song.tracks[t].pattern, savedPatterns[t], patternSteps);
}

bool playRange(RenderRange range, int soloTrack, const RenderSink& sink, const RenderProgress& progress) {
    static uint8_t buffer[renderBufferBytes];
    const uint64_t total = renderBytes(range);
    if (soloTrack >= 0) keepOnlyPattern(soloTrack);
    startAtStep(range.from);
    bool taken = true;
    for (uint64_t done = 0; done < total && taken;) {
        // The device hands the callback a silent buffer, and the callback relies on it.
        std::memset(buffer, 0, sizeof buffer);
        callback(nullptr, buffer, static_cast<int>(renderBufferBytes));
        const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(total - done, renderBufferBytes));
        taken = sink(buffer, bytes);
        done += bytes;
        if (progress) progress(done);
    }
    rewindTransport();
    if (soloTrack >= 0) restorePatterns();
    return taken;
}

std::string stemFileName(int track) {
    if (track == drumTrack) return "drum.wav";
    char number[16];
    std::snprintf(number, sizeof number, "%02d", track + 1);
    std::string name = nameText(song.trackNames[track]);
    for (char& c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!kept) c = '_';
    }
    return name.empty() ? std::string(number) + ".wav" : std::string(number) + "-" + name + ".wav";
}
