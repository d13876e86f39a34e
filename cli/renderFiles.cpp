// The song tool's files around a render: the samples a song names, looked up beside it and
// loaded; the files a render reads, never written over; the stems' names.
#include "cli/renderFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "cli/songReport.h"
#include "song/samples.h"
#include "song/songInfo.h"
#include "song/wavLoad.h"
#include "song/wavWrite.h"

// The files a render reads, by device and inode, so that no output is written over one of them.
struct FileId {
    dev_t device;
    ino_t inode;
};
static FileId inputs[2 + slotCount]; // the song, the drum sample, the four slots
static int inputCount = 0;

static void rememberInput(const std::string& path) {
    struct stat info {};
    if (inputCount < static_cast<int>(std::size(inputs)) && stat(path.c_str(), &info) == 0)
        inputs[inputCount++] = {info.st_dev, info.st_ino};
}

bool isRenderInput(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return false;
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].device == info.st_dev && inputs[i].inode == info.st_ino) return true;
    return false;
}

void rememberSongOnly(const char* songPath) {
    inputCount = 0;
    rememberInput(songPath);
}

// Finds `name` for the song and, when it loads, puts its data in the empty slot `data`. An
// empty name loads nothing.
static SampleFile loadSampleFile(const char* songPath, const std::string& name, uint8_t*& data, uint32_t& len) {
    SampleFile file{name, foundNowhere, "", false, "", 0, 0, 0, ""};
    file.path = findBesideSong(songPath, name, file.where);
    uint8_t* loaded = nullptr;
    uint32_t bytes = 0;
    WavLoadControl control{nullptr, {}};
    const bool read = !file.path.empty() && loadWavFile(file.path.c_str(), &loaded, &bytes, &control);
    file.refusal = control.refusal;
    if (!read) return file;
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
    emptySlots();
    std::free(drumSample);
    drumSample = nullptr;
    drumSampleLen = 0;
    // The order of start-up and of a song load: the drum sample, the four slots, then one tempo
    // setting that builds every loop and switches the drum channel on at volume 128.
    const SampleFile drum = loadSampleFile(songPath, drumSampleFile, drumSample, drumSampleLen);
    SampleFile slots[slotCount];
    for (int s = 0; s < slotCount; ++s)
        slots[s] = loadSampleFile(songPath, nameText(song.sampleNames[s]), mainSample[s], mainSampleLen[s]);
    if (!changeTempo(song.tempo)) {
        error = "no memory for the loops at tempo " + std::to_string(song.tempo);
        return false;
    }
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
