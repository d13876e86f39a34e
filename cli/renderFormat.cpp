// Render files: the WAV writer with its loop chunks, and the choice among it and the encoders
// for FLAC, Ogg Vorbis and MP3.
#include "cli/renderFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "cli/outputFile.h"
#include "cli/renderEncoders.h"
#include "cli/renderFiles.h"
#include "song/deviceFormat.h"
#include "song/song.h"
#include "song/wavWrite.h"

namespace {

struct FormatRow {
    RenderFormat format;
    const char* name;
    const char* suffix;
};

const FormatRow formats[] = {
    {wavFormat, "wav", ".wav"},
    {flacFormat, "flac", ".flac"},
    {oggFormat, "ogg", ".ogg"},
    {mp3Format, "mp3", ".mp3"},
};

const FormatRow& rowOf(RenderFormat format) { return formats[format]; }

void putLe(uint8_t*& at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
}

void putId(uint8_t*& at, const char (&id)[5]) {
    std::memcpy(at, id, 4);
    at += 4;
}

} // namespace

bool formatFromName(const std::string& name, RenderFormat& format) {
    for (const FormatRow& row : formats)
        if (name == row.name) {
            format = row.format;
            return true;
        }
    return false;
}

RenderFormat formatFromPath(const std::string& path) {
    std::string suffix = std::filesystem::path(path).extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatRow& row : formats)
        if (suffix == row.suffix) return row.format;
    return wavFormat;
}

const char* formatName(RenderFormat format) { return rowOf(format).name; }
const char* formatSuffix(RenderFormat format) { return rowOf(format).suffix; }

bool fitsFormat(RenderFormat format, uint64_t audioBytes) {
    if (audioBytes > maxRenderSeconds * deviceBytesPerSecond) return false;
    if (format != wavFormat) return true;
    return audioBytes + wavHeaderBytes - 8 + loopChunksBytes <= UINT32_MAX;
}

void wavLoopChunks(uint8_t (&chunks)[loopChunksBytes], uint32_t audioBytes, int tempo, uint32_t measures) {
    const uint32_t frames = audioBytes / 4;
    uint8_t* at = chunks;
    putId(at, "smpl");
    putLe(at, smplChunkBytes - 8, 4);
    putLe(at, 0, 4);                            // manufacturer
    putLe(at, 0, 4);                            // product
    putLe(at, 1000000000 / deviceRate, 4);      // nanoseconds a frame
    putLe(at, 60, 4);                           // unity note: middle C, played as recorded
    putLe(at, 0, 4);                            // pitch fraction
    putLe(at, 0, 4);                            // SMPTE format: none
    putLe(at, 0, 4);                            // SMPTE offset
    putLe(at, 1, 4);                            // loops
    putLe(at, 0, 4);                            // sampler data bytes
    putLe(at, 0, 4);                            // the loop: cue point id
    putLe(at, 0, 4);                            // forward
    putLe(at, 0, 4);                            // first frame
    putLe(at, frames == 0 ? 0 : frames - 1, 4); // last frame, inclusive
    putLe(at, 0, 4);                            // fraction
    putLe(at, 0, 4);                            // play count: for ever

    putId(at, "acid");
    putLe(at, acidChunkBytes - 8, 4);
    putLe(at, 0x04, 4);   // flags: a loop (not one-shot), stretched, no root note
    putLe(at, 60, 2);     // root note
    putLe(at, 0x8000, 2); // unused, as other writers leave it
    putLe(at, 0, 4);      // unused float 0.0
    putLe(at, measures * beatsPerMeasure, 4);
    putLe(at, 4, 2);               // meter: a quarter note a beat...
    putLe(at, beatsPerMeasure, 2); // ...two to a measure
    const auto beatsPerMinute = static_cast<float>(tempo);
    uint32_t bits;
    std::memcpy(&bits, &beatsPerMinute, 4);
    putLe(at, bits, 4);
}

namespace {

// The WAV file: header, the audio bytes exactly as the engine made them, the loop chunks. Its
// sizes are known before the audio, so it streams into a pipe as well.
bool writeWav(OutputSink& sink, RenderRange range, int soloTrack, const RenderProgress& progress, std::string& error) {
    const auto audioBytes = static_cast<uint32_t>(renderBytes(range));
    uint8_t header[wavHeaderBytes];
    wavHeader(header, audioBytes);
    uint8_t* riffSize = header + 4;
    putLe(riffSize, wavHeaderBytes - 8 + audioBytes + loopChunksBytes, 4);
    uint8_t chunks[loopChunksBytes];
    wavLoopChunks(chunks, audioBytes, song.tempo, range.measures);
    const bool written =
        sinkPut(sink, header, sizeof header) &&
        playRange(
            range, soloTrack, [&](const uint8_t* bytes, std::size_t count) { return sinkPut(sink, bytes, count); },
            progress) &&
        sinkPut(sink, chunks, sizeof chunks);
    if (!written) error = std::string("cannot be written: ") + std::strerror(sink.error != 0 ? sink.error : EIO);
    return written;
}

} // namespace

bool writeRenderFile(const char* path, RenderRange range, int soloTrack, RenderFormat format,
                     const RenderProgress& progress, std::string& error) {
    if (!fitsFormat(format, renderBytes(range))) {
        error = std::string("too long for ") + (format == wavFormat ? "a WAV file" : "one render");
        return false;
    }
    const RenderTags tags{song.tempo, uint64_t{range.measures} * beatsPerMeasure,
                          renderBytes(range) / deviceFrameBytes};
    const auto encode = [&](OutputSink& sink, std::string& failure) {
        switch (format) {
        case wavFormat: return writeWav(sink, range, soloTrack, progress, failure);
        case flacFormat: return encodeFlac(sink, range, soloTrack, tags, progress, failure);
        case oggFormat: return encodeOgg(sink, range, soloTrack, tags, progress, failure);
        case mp3Format: return encodeMp3(sink, range, soloTrack, tags, progress, failure);
        }
        return false;
    };
    OutputWrite how;
    how.toFile = [&](const std::string& name, std::string& failure) {
        OutputSink sink;
        sink.fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (sink.fd < 0) {
            failure = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
        bool written = encode(sink, failure);
        // A network file system may say only now that the bytes did not go; the flush to disk
        // before the rename is replaceSafely's.
        if (close(sink.fd) != 0 && written) {
            failure = std::string("cannot be written: ") + std::strerror(errno);
            written = false;
        }
        return written;
    };
    // WAV knows its sizes before the audio and Ogg never goes back: both stream into a pipe as
    // they are made. FLAC and MP3 finish their headers last, so a pipe is given a whole file.
    if (format == wavFormat || format == oggFormat)
        how.toStream = [&](int fd, std::string& failure) {
            OutputSink sink;
            sink.fd = fd;
            return encode(sink, failure);
        };
    return writeOutput(path, how, error);
}
