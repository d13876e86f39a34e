// Render files: the WAV writer with its loop chunks and the libsndfile encoders for FLAC, Ogg
// Vorbis and MP3.
#include "cli/renderFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <sndfile.h>

#include "cli/outputFile.h"
#include "cli/renderFiles.h"
#include "song/deviceFormat.h"
#include "song/song.h"
#include "song/wavWrite.h"

namespace {

struct FormatRow {
    RenderFormat format;
    const char* name;
    const char* suffix;
    int libsndfileFormat; // 0 for the tool's own WAV writer
};

const FormatRow formats[] = {
    {wavFormat, "wav", ".wav", 0},
    {flacFormat, "flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {oggFormat, "ogg", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {mp3Format, "mp3", ".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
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

// The WAV file: header, the audio bytes exactly as the engine made them, the loop chunks.
bool writeWav(int fd, RenderRange range, int soloTrack, const RenderProgress& progress, std::string& error) {
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        close(fd);
        error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    const auto audioBytes = static_cast<uint32_t>(renderBytes(range));
    uint8_t header[wavHeaderBytes];
    wavHeader(header, audioBytes);
    uint8_t* riffSize = header + 4;
    putLe(riffSize, wavHeaderBytes - 8 + audioBytes + loopChunksBytes, 4);
    uint8_t chunks[loopChunksBytes];
    wavLoopChunks(chunks, audioBytes, song.tempo, range.measures);

    bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    written = written &&
              playRange(
                  range, soloTrack,
                  [&](const uint8_t* bytes, std::size_t count) { return std::fwrite(bytes, 1, count, out) == count; },
                  progress);
    written = written && std::fwrite(chunks, 1, sizeof chunks, out) == sizeof chunks;
    written = std::fflush(out) == 0 && written;
    const int failure = errno;
    written = std::fclose(out) == 0 && written;
    if (!written) error = std::string("cannot be written: ") + std::strerror(failure);
    return written;
}

// FLAC, Ogg Vorbis or MP3: the same 16-bit frames, handed to libsndfile's encoder.
bool writeEncoded(int fd, RenderRange range, int soloTrack, RenderFormat format, const RenderProgress& progress,
                  std::string& error) {
    SF_INFO info{};
    info.samplerate = deviceRate;
    info.channels = deviceChannels;
    info.format = rowOf(format).libsndfileFormat;
    if (sf_format_check(&info) == 0) {
        close(fd);
        error = std::string("cannot be written: this libsndfile has no ") + formatName(format) + " encoder";
        return false;
    }
    SNDFILE* sound = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (sound == nullptr) {
        error = std::string("cannot be written: ") + sf_strerror(nullptr);
        close(fd);
        return false;
    }
    const std::string comment =
        std::to_string(song.tempo) + " bpm, " + std::to_string(uint64_t{range.measures} * beatsPerMeasure) + " beats";
    sf_set_string(sound, SF_STR_SOFTWARE, "garnove-song");
    sf_set_string(sound, SF_STR_COMMENT, comment.c_str());
    static short frames[renderBufferBytes / 2];
    const bool written = playRange(
        range, soloTrack,
        [&](const uint8_t* bytes, std::size_t count) {
            // The engine's bytes are little-endian 16-bit samples, whatever the host.
            for (std::size_t i = 0; i < count / 2; ++i)
                frames[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            const auto n = static_cast<sf_count_t>(count / 4);
            return sf_writef_short(sound, frames, n) == n;
        },
        progress);
    const std::string problem = written ? "" : sf_strerror(sound);
    const bool closed = sf_close(sound) == 0;
    if (written && closed) return true;
    error = "cannot be written: " + (problem.empty() ? std::string("the encoder did not finish") : problem);
    return false;
}

} // namespace

bool writeRenderFile(const char* path, RenderRange range, int soloTrack, RenderFormat format,
                     const RenderProgress& progress, std::string& error) {
    if (!fitsFormat(format, renderBytes(range))) {
        error = "too long for a WAV file";
        return false;
    }
    return writeOutputFile(
        path,
        [&](const std::string& name, std::string& failure) {
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                failure = std::string("cannot be written: ") + std::strerror(errno);
                return false;
            }
            return format == wavFormat ? writeWav(fd, range, soloTrack, progress, failure)
                                       : writeEncoded(fd, range, soloTrack, format, progress, failure);
        },
        error);
}
