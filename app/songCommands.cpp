// The 's' and 'l' commands: the prompt, the name typed there, and the song file behind it.
#include "app/songCommands.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "app/sampleCommand.h"
#include "audio/tempo.h"
#include "screen/prompt.h"
#include "song/sampleLoads.h"
#include "song/recovery.h"
#include "song/song.h"
#include "song/songFile.h"

void saveSongAs(const char* typed) {
    std::snprintf(currentFile, sizeof currentFile, "%.*s.lll", maxSongNameChars, typed);
    if (saveSongFile(currentFile)) keepAsSaved(song);
    else std::strcpy(currentFile, errorMark);
}

namespace {

// A song load under way: the record it switches to, the file it was read from, and the F-key
// loads asked for meanwhile, which follow it in the order they were typed.
struct PendingSong {
    bool active = false;
    bool read = false;
    Song record;
    char file[fileNameBytes] = {};
    bool sampleAsked[slotCount] = {};
    char sampleTyped[slotCount][fileNameBytes] = {};
};
PendingSong pending;

} // namespace

void startSongLoadFrom(const char* typed) {
    std::snprintf(pending.file, sizeof pending.file, "%.*s.lll", maxSongNameChars, typed);
    // Over the record as it is now, as a load in place reads it; the samples it names are read
    // side by side off this thread (any load still running is dropped: the song names its own).
    pending.read = readLoadedSong(pending.file, pending.record);
    std::fill(std::begin(pending.sampleAsked), std::end(pending.sampleAsked), false);
    pending.active = true;
    startSongSamples(pending.record);
    waitForSongSamples(loadWaitMs);
    finishSongLoad();
}

bool songLoadPending() { return pending.active; }

bool finishSongLoad() {
    if (!pending.active || !songSamplesReady()) return false;
    finishTempoChange(-1); // the renders of a tempo change read the slots replaced here
    pending.active = false;
    takeSongSamples(pending.record);
    const int playingTempo = song.tempo;
    putLoadedSong(pending.record);
    std::snprintf(currentFile, sizeof currentFile, "%s", pending.read ? pending.file : errorMark);
    // A tempo whose loops the memory cannot hold: the song plays at the tempo there was, and
    // shows it (the file keeps its own until it is saved over).
    if (!startTempoChange(song.tempo, tempoWaitMs)) {
        song.tempo = playingTempo;
        startTempoChange(playingTempo, tempoWaitMs);
    }
    if (pending.read) keepAsSaved(song); // as the load left it, the loops built
    for (int s = 0; s < slotCount; ++s)
        if (pending.sampleAsked[s]) startSampleNamed(s, pending.sampleTyped[s]);
    return true;
}

bool followSongLoad(int slot, const char* typed) {
    if (!pending.active || slot < 0 || slot >= slotCount) return false;
    pending.sampleAsked[slot] = true;
    std::snprintf(pending.sampleTyped[slot], fileNameBytes, "%s", typed);
    return true;
}

void waitForSongLoad() {
    while (pending.active) {
        waitForSongSamples(loadWaitMs);
        finishSongLoad();
    }
    finishTempoChange(-1);
}

void loadSongFrom(const char* typed) {
    startSongLoadFrom(typed);
    waitForSongLoad();
}

void saveSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "SAVE: Enter Filename", maxSongNameChars) != 1) return;
    saveSongAs(typed);
}

void loadSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "LOAD: Enter Filename", maxSongNameChars) != 1) return;
    startSongLoadFrom(typed);
}
