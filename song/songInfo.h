// A song file looked into without the instrument: the record as a load leaves it (read over a
// fresh song, then repaired, with every repaired field listed), and the files it names. Main
// thread only: nothing here runs while an audio device plays.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "song/song.h"

constexpr const char drumSampleFile[] = "drum_sample.wav"; // the drum sample's one name

// Where a file named by a song was looked up and found.
enum FoundIn { foundNowhere, foundBesideSong, foundInCurrentFolder };

// One field that the repair of a loaded record changed.
struct Repair {
    std::string place; // "" for the song itself, "sample slot N", "track N" (1..40), "drum channel"
    std::string field; // the record's field: "tempo", "sample", "length", "volume", "name", ...
    std::string from;  // the values, as text; a name's bytes as they stand
    std::string to;
    bool isName; // from and to are names
};

// A song file read the way the instrument loads one.
struct LoadedSong {
    std::string path;
    uint64_t fileBytes;          // the file's size; only the first 45260 bytes are read
    std::vector<Repair> repairs; // in the record's order
};

// A WAV file that a song names: where it was found, what it holds, whether it loads.
struct SampleFile {
    std::string name; // as the song names it; empty for an empty slot
    FoundIn where;
    std::string path;     // the path that was found, empty when none
    bool loads;           // the instrument's loader takes it
    std::string format;   // container and encoding, e.g. "WAV (Microsoft), Signed 16 bit PCM"
    int channels;         // as stored in the file; 0 when unknown
    int rate;             // frames per second as stored; 0 when unknown
    uint32_t deviceBytes; // bytes once loaded in the device format; 0 when it does not load
    std::string refusal;  // why the loader refused it for what it would cost, or empty
};

// Reads `path` into the global `song` as the instrument's load does: over the record that
// start-up leaves (tempo 120, the track defaults, the drum channel on at volume 128), the
// first 45260 bytes of the file, then the repair rules, whose changes are listed in `loaded`.
// False, with a one-line reason in `error`, when the file cannot be opened or read. Main thread.
bool loadSongRecord(const char* path, LoadedSong& loaded, std::string& error);

// The repairs: the fields that differ between the record as read and as repaired, for the
// sample names, the tempo, then track by track (0..40) every field and the name. Any thread.
std::vector<Repair> listRepairs(const Song& read, const Song& repaired);

// Looks `name` up beside the song file `songPath` first, then in the current folder; a name
// with a folder in it is taken from those folders as it stands. Returns the path found, or
// empty with `where` set to foundNowhere. Main thread.
std::string findBesideSong(const char* songPath, const std::string& name, FoundIn& where);

// The text of a fixed-size name field, up to its NUL or its 20 bytes. Any thread.
std::string nameText(const char (&field)[nameBytes]);

// Looks up, inspects and test-loads the file named `name` for a song at `songPath`. Main thread.
SampleFile inspectSample(const char* songPath, const std::string& name);

// A track the report lists: on, named, or with a pattern step set. Sample tracks 0..39. Any
// thread, on a record no other thread writes; so are the next two.
bool trackInUse(const Song& record, int track);
// The set pattern steps of `track` as runs [first, last].
std::vector<std::pair<int, int>> stepRuns(const Song& record, int track);
// The last pattern step that any of tracks 0..40 sets, or -1 when none does.
int lastUsedStep(const Song& record);

// Why a sample file cannot be used, in one line without the file's name, the paths in it
// escaped as printableText does; empty when it can. Any thread.
std::string sampleProblem(const SampleFile& file, const char* songPath);
