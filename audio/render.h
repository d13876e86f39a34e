// Offline rendering: a song played in sequencer mode through the instrument's own callback and
// premix, with no audio device, handed on buffer by buffer: the mixdown, or one track's premix
// alone (a stem). The song tool writes what it hands on into files. Main thread only, and only where no audio device is open: with no device SDL's audio
// lock does nothing (SDL 1.2 checks for a current device first), and the callback is called
// here, never by an audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "song/songInfo.h"

constexpr uint32_t renderBufferBytes = 32768; // what the device asks of the callback: 8192 frames
constexpr uint32_t wavHeaderBytes = 44;

// The measures a render plays: sequencer steps from..from + measures - 1. Past step 1023 the
// pattern plays again from step 0, as it does in the instrument.
struct RenderRange {
    uint32_t from;
    uint32_t measures;
};

// Called after each callback with the bytes written so far of the current file.
using RenderProgress = std::function<void(uint64_t bytesDone)>;

// True when `track` (0..40) has a step set in `range` and a volume above 0: it needs its
// sample (the drum sample for the drum channel) to be heard there. Main thread.
bool trackPlaysIn(int track, RenderRange range);

// Makes the engine what the instrument is after start-up, loading the song in `song` (read and
// repaired by loadSongRecord) and before space is pressed: the slots emptied (their data
// released, so they must hold only what the loader allocated), the drum sample and the four
// sample slots loaded, each looked up beside the song at `songPath` first and then in the current folder;
// every loop built at the song's tempo; sequencer mode, stopped. A file that a track playing
// in `range` needs must load; otherwise false with the file's name and the reason, one line,
// in `error`. Files that nothing in the range needs may be missing. Main thread.
bool prepareRender(const char* songPath, RenderRange range, std::string& error);

// A sample track or the drum channel that is heard in `range`: it plays there and its sound
// was loaded. Only after prepareRender. Main thread.
bool trackSoundsIn(int track, RenderRange range);

// Bytes of audio that `range` renders at the current tempo, and whether that fits a WAV file.
// Main thread.
uint64_t renderBytes(RenderRange range);
bool fitsWavFile(uint64_t audioBytes);

// Bytes handed on by playRange; false stops the render.
using RenderSink = std::function<bool(const uint8_t* bytes, std::size_t count)>;

// Starts the sequencer at range.from as the play keys do, calls the callback with silent
// buffers of renderBufferBytes and hands what it returns to `sink`, renderBytes(range) bytes
// in all, in pieces of at most renderBufferBytes. `soloTrack` -1 plays the mixdown; a track
// 0..40 plays that track's premix alone. Leaves the sequencer stopped and the patterns as they
// were. False when the sink stopped it. Main thread.
bool playRange(RenderRange range, int soloTrack, const RenderSink& sink, const RenderProgress& progress);

// True when `path` is the song file or a sample file that the last prepareRender read: a
// render never writes over those. Main thread.
bool isRenderInput(const char* path);

// The 44-byte header of a 44100 Hz 16-bit stereo PCM WAV file holding `audioBytes` bytes.
// Any thread.
void wavHeader(uint8_t (&header)[wavHeaderBytes], uint32_t audioBytes);

// The stem's file name for `track`: "NN-name.wav" with the track's number 01..40 and its name
// kept to letters, digits, '-', '_' and '.' (every other byte becomes '_'), "NN.wav" for a
// track without a name, "drum.wav" for the drum channel. Main thread.
std::string stemFileName(int track);
