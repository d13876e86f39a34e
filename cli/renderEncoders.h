// The encoders behind render and stems: FLAC through libFLAC, Ogg Vorbis through libvorbisenc,
// MP3 through LAME, each fed the engine's 16-bit frames and writing every byte through one
// checked sink, so that a short write anywhere is an error and never a silent truncation.
// Main thread only, like the render itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

#include "audio/render.h"

// A descriptor written whole or not at all: every write goes on after a partial one and
// EINTR, and the first failure is kept (its errno) while later writes do nothing.
struct OutputSink {
    int fd = -1;
    int error = 0;      // errno of the first failed write or seek; 0 while all is well
    uint64_t bytes = 0; // bytes written through put
};

bool sinkPut(OutputSink& sink, const void* data, std::size_t count);                 // main thread
bool sinkPutAt(OutputSink& sink, off_t offset, const void* data, std::size_t count); // main thread

// What every encoded file carries beside its audio: the tempo, the length in beats and in
// frames (the whole render is one loop). Main thread.
struct RenderTags {
    int tempo;
    uint64_t beats;
    uint64_t frames;
};

// The comment every lossy or lossless file carries: "120 bpm, 128 beats". Any thread.
std::string tempoComment(const RenderTags& tags);

// Each plays `range` (the mixdown, or `soloTrack` alone) through playRange into `sink`; false
// with a one-line reason in `error` (the sink's error when a write failed). FLAC and MP3 seek
// back to finish their headers, so their sink must be a regular file; Ogg Vorbis only ever
// appends. Main thread.
bool encodeFlac(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
                const RenderProgress& progress, std::string& error);
bool encodeOgg(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
               const RenderProgress& progress, std::string& error);
bool encodeMp3(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
               const RenderProgress& progress, std::string& error);
