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
    settleSongSwitch();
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
bool switching = false; // the loaded song's loops render; the song goes in with them

} // namespace

// The switch-over's last step, once the loaded song plays: its name shown, the record kept as
// saved, and the F-key loads typed during the load started.
static void completeSwitch() {
    switching = false;
    std::snprintf(currentFile, sizeof currentFile, "%s", pending.read ? pending.file : errorMark);
    if (pending.read) keepAsSaved(song); // as the load left it, the loops built
    for (int s = 0; s < slotCount; ++s)
        if (pending.sampleAsked[s]) startSampleNamed(s, pending.sampleTyped[s]);
}

void settleSongSwitch() {
    if (!switching) return;
    finishTempoChange(-1);
    finishSongLoad();
}

void startSongLoadFrom(const char* typed) {
    settleSongSwitch(); // the record a switch puts in is read over here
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

bool songLoadPending() { return pending.active || switching; }

bool finishSongLoad() {
    if (switching) {
        if (tempoChangePending()) return false;
        completeSwitch();
        return true;
    }
    if (!pending.active || !songSamplesReady()) return false;
    finishTempoChange(-1); // the renders of a tempo change read the slots replaced here
    pending.active = false;
    takeSongSamples(pending.record);
    // The record goes in with its loops, under one lock: until they are rendered the song that
    // was plays on whole. A tempo whose loops the memory cannot hold: the song plays at the
    // tempo there was, and shows it (the file keeps its own until it is saved over).
    switching = true;
    if (!startTempoChange(pending.record.tempo, tempoWaitMs, &pending.record)) {
        pending.record.tempo = song.tempo;
        if (!startTempoChange(pending.record.tempo, tempoWaitMs, &pending.record)) putLoadedSong(pending.record);
    }
    if (!tempoChangePending()) completeSwitch();
    return true;
}

bool followSongLoad(int slot, const char* typed) {
    if (!pending.active || slot < 0 || slot >= slotCount) return false;
    pending.sampleAsked[slot] = true;
    std::snprintf(pending.sampleTyped[slot], fileNameBytes, "%s", typed);
    return true;
}

void waitForSongLoad() {
    while (songLoadPending()) {
        waitForSongSamples(loadWaitMs);
        finishTempoChange(-1);
        finishSongLoad();
    }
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
