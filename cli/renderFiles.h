// The song tool's files around a render: the samples a song names, the files a render reads
// (never written over), the WAV outputs and the stems' names. Main thread only, as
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

// Renders `range` as renderRange does into a 44100 Hz 16-bit stereo WAV file at `path`
// (written aside and renamed into place, so a failed render leaves no partial file).
// `soloTrack` -1 renders the mixdown; a track 0..40 renders that track's premix alone. Leaves
// the sequencer stopped. False with a one-line reason in `error` when the file cannot be
// written or is one of the render's inputs. Main thread.
bool renderWavFile(const char* path, RenderRange range, int soloTrack, const RenderProgress& progress,
                   std::string& error);

// True when `path` is the song file or a sample file that the last prepareRender read: a
// render never writes over those. Main thread.
bool isRenderInput(const char* path);

// The stem's file name for `track`: "NN-name.wav" with the track's number 01..40 and its name
// kept to letters, digits, '-', '_' and '.' (every other byte becomes '_'), "NN.wav" for a
// track without a name, "drum.wav" for the drum channel. Main thread.
std::string stemFileName(int track);
