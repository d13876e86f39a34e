// The 's' and 'l' commands: the prompt, the name typed there, and the song file behind it.
#include "app/songCommands.h"

#include <cstdio>
#include <cstring>

#include "audio/tempo.h"
#include "screen/prompt.h"
#include "song/sampleLoads.h"
#include "song/recovery.h"
#include "song/song.h"
#include "song/songFile.h"

static void setCurrentFile(const char* typed) {
    std::snprintf(currentFile, sizeof currentFile, "%.*s.lll", maxSongNameChars, typed);
}

void saveSongAs(const char* typed) {
    setCurrentFile(typed);
    if (saveSongFile(currentFile)) keepAsSaved(song);
    else std::strcpy(currentFile, errorMark);
}

void loadSongFrom(const char* typed) {
    dropSampleLoads(); // the song names its own samples: a sample still loading is not wanted
    const int playingTempo = song.tempo;
    setCurrentFile(typed);
    const bool loaded = loadSongFile(currentFile);
    if (!loaded) std::strcpy(currentFile, errorMark);
    // A tempo whose loops the memory cannot hold: the song plays at the tempo there was, and
    // shows it (the file keeps its own until it is saved over).
    if (!changeTempo(song.tempo)) {
        song.tempo = playingTempo;
        changeTempo(playingTempo);
    }
    if (loaded) keepAsSaved(song); // as the load left it, the loops built
}

void saveSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "SAVE: Enter Filename", maxSongNameChars) != 1) return;
    saveSongAs(typed);
}

void loadSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "LOAD: Enter Filename", maxSongNameChars) != 1) return;
    loadSongFrom(typed);
}
