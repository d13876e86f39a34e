// The song tool's files around a render: the samples a song names, the files a render reads
// (never written over) and the stems' names. Main thread only, as
// audio/render.h.
#pragma once

#include <string>

#include "audio/render.h"

// Makes the engine what the instrument is after start-up, loading the song in `song` (read and
// repaired by loadSongRecord) and before space is pressed: the slots emptied (their data
// released, so they must hold only what the loader allocated), the drum sample and the four
// sample slots loaded, each looked up beside the song at `songPath` first and then in the current folder;
// every loop built at the song's tempo; sequencer mode, stopped. A file that a track playing
// in `range` needs must load; otherwise false with the file's name and the reason, one line,
// in `error`. Files that nothing in the range needs may be missing. Main thread.
bool prepareRender(const char* songPath, RenderRange range, std::string& error);

// True when `path` is the song file or a sample file that the last prepareRender read: a
// render never writes over those. Main thread.
bool isRenderInput(const char* path);
// For a command that reads the song record and no sample (midi): the song file alone is what
// isRenderInput names from now on. Main thread.
void rememberSongOnly(const char* songPath);

// The stem's file name for `track`: "NN-name.wav" with the track's number 01..40 and its name
// kept to letters, digits, '-', '_' and '.' (every other byte becomes '_'), "NN.wav" for a
// track without a name, "drum.wav" for the drum channel. Main thread.
std::string stemFileName(int track);
