// Songs as text: a song record written as one JSON document and read back byte for byte, and
// garnove-song's dump and build commands that use it. Main thread only, like the whole tool.
#pragma once

#include <string>

#include "song/song.h"

constexpr int exitRefused = 1; // build: a JSON song the record cannot hold as written; one line says why
constexpr std::size_t maxSongTextBytes = 16u << 20; // a longer text is no song build reads

extern const std::string dumpUsage;
extern const std::string buildUsage;

// The JSON text of `record`, ending in a newline: the tempo, the four sample names, each sample
// track that differs from a fresh song, the drum channel and, where they are not what a fresh
// song holds, the bytes the instrument never reads and the values it would repair. Any thread.
std::string songJson(const Song& record);

// Reads a song's JSON text into `record`. Every field left out keeps the value a save right
// after start-up has. False, with one line in `error` that names the key (and, for text that
// is not JSON, the line and column), when the text is not a song the record can hold exactly as
// written; `record` is then unspecified. Any thread.
bool songFromJson(const std::string& text, Song& record, std::string& error);

// Where a byte `position` (1-based, as the JSON parser counts) of `text` lies, as
// "line L, column C", both counted from 1. Any thread.
std::string lineAndColumn(const std::string& text, std::size_t position);

// garnove-song dump SONG.lll [OUT.json]: `outPath` empty writes to standard output. Returns the
// exit status, having printed any error. Main thread.
int dumpSongFile(const std::string& songPath, const std::string& outPath);
// garnove-song build IN.json OUT.lll; `jsonPath` "-" reads standard input. Main thread.
int buildSongFile(const std::string& jsonPath, const std::string& outPath);
