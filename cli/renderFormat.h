// The files render and stems write: WAV by the tool's own writer, with the loop chunks other
// programs read, or FLAC, Ogg Vorbis or MP3 through libsndfile; chosen by name or by suffix.
// Main thread only, like the render itself.
#pragma once

#include <cstdint>
#include <string>

#include "audio/render.h"
#include "audio/timeline.h" // beatsPerMeasure: a measure, one sequencer step, is two beats

enum RenderFormat { wavFormat, flacFormat, oggFormat, mp3Format };

// Behind the audio of every WAV the tool writes: a smpl chunk (36 bytes and one loop of 24) and
// an acid chunk (24 bytes), each with its 8-byte id and size.
constexpr uint32_t smplChunkBytes = 8 + 36 + 24;
constexpr uint32_t acidChunkBytes = 8 + 24;
constexpr uint32_t loopChunksBytes = smplChunkBytes + acidChunkBytes;

// "wav", "flac", "ogg" or "mp3" to its format; false for any other name. Any thread.
bool formatFromName(const std::string& name, RenderFormat& format);
// The format a file name's suffix names (".flac", ".ogg", ".mp3", any case); WAV for every
// other name. Any thread.
RenderFormat formatFromPath(const std::string& path);
const char* formatName(RenderFormat format);   // "wav", ...; any thread
const char* formatSuffix(RenderFormat format); // ".wav", ...; any thread

// Whether `audioBytes` of the device format fit a file of `format`: a WAV file counts its
// sizes in 32 bits, the others have no such bound. Any thread.
bool fitsFormat(RenderFormat format, uint64_t audioBytes);

// The smpl and acid chunks for a render of `audioBytes` bytes and `measures` measures at
// `tempo`: one forward loop over every frame (its end is the last frame, as the chunk counts
// it), and the tempo with two beats a measure in 2/4, to be stretched with the host's tempo.
// Any thread.
void wavLoopChunks(uint8_t (&chunks)[loopChunksBytes], uint32_t audioBytes, int tempo, uint32_t measures);

// Plays `range` (the mixdown, or `soloTrack` 0..40 alone) into a file of `format` at `path`,
// written aside and renamed into place so that a failed render leaves no partial file; a path
// that is not a regular file (a device, a pipe) is written in place. False with a one-line
// reason in `error` when the file cannot be written or is one of the render's inputs. Only
// after prepareRender. Main thread.
bool writeRenderFile(const char* path, RenderRange range, int soloTrack, RenderFormat format,
                     const RenderProgress& progress, std::string& error);
