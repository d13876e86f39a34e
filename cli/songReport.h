// The report of garnove-song's info: what a song file holds as the instrument loads it and the
// files it names, as readable text or as one JSON object. Main thread only, as song/songInfo.h.
#pragma once

#include <cstdint>
#include <string>

#include "song/printable.h"
#include "song/song.h"
#include "song/songInfo.h"

// Everything `info` shows.
struct SongReport {
    LoadedSong load;
    Song record;        // as loaded and repaired
    uint32_t loopBytes; // at the record's tempo
    uint32_t measureBytes;
    SampleFile samples[slotCount];
    SampleFile drum; // drum_sample.wav
};

// Loads `path` into `song` and inspects every file it names. False as loadSongRecord. Main
// thread.
bool buildSongReport(const char* path, SongReport& report, std::string& error);
std::string songReportText(const SongReport& report); // any thread
std::string songReportJson(const SongReport& report); // any thread: one line, newline-ended
