// Reading WAV files into the device format. SDL's loader reads the files it understands, once
// the chunk walk has shown it can do so within the file; libsndfile reads the rest (24- and
// 32-bit, float, EXTENSIBLE, big-endian RIFX and more) and cuts a data size that passes the end
// of the file to what the file holds. Both feed wavConvert. The file is opened once, as a
// regular file only, and all three read that one opening.
#include "song/wavLoad.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <SDL.h>
#include <sndfile.h>

#include "song/regularFile.h"
#include "song/wavConvert.h"
#include "song/wavScan.h"

static constexpr size_t blockSamples = 1 << 16; // decoded samples per step, all channels

// Frames decoded per step: a block, or the whole of a shorter file.
static size_t decodeStep(int channels, uint64_t frames) {
    return static_cast<size_t>(std::clamp<uint64_t>(frames, 1, blockSamples / channels));
}

#ifdef __EMSCRIPTEN__
// In the browser the page's main thread, which reads the file, also feeds the sound: between
// blocks a long read lets the page run (platform/web/browserPage.js), the program waiting.
extern "C" void garnoveBrowserLetPageRun();
static void betweenBlocks() { garnoveBrowserLetPageRun(); }
#else
static void betweenBlocks() {}
#endif

static void convertSdl(DeviceOutput& out, const SDL_AudioSpec& spec, const Uint8* buffer, uint64_t frames) {
    if (spec.format == AUDIO_S16LSB && spec.channels == deviceChannels && spec.freq == deviceRate) {
        pushDeviceBytes(out, buffer, frames);
        return;
    }
    int channels = spec.channels;
    size_t step = decodeStep(channels, frames);
    std::vector<double> decoded(step * channels), stereo(2 * step);
    for (uint64_t done = 0; done < frames && !out.failed; done += step) {
        betweenBlocks();
        size_t n = static_cast<size_t>(std::min<uint64_t>(step, frames - done));
        size_t first = static_cast<size_t>(done) * channels;
        for (size_t i = 0; i < n * channels; ++i) {
            const Uint8* at = buffer + (spec.format == AUDIO_U8 ? first + i : 2 * (first + i));
            decoded[i] =
                spec.format == AUDIO_U8 ? (at[0] - 128) / 128.0 : static_cast<int16_t>(at[0] | at[1] << 8) / 32768.0;
        }
        mixToStereo(decoded.data(), channels, n, stereo.data());
        pushStereo(out, stereo.data(), n);
    }
}

// SDL_LoadWAV_RW on a file the chunk walk passed. False when SDL refuses it or reports a
// format this code does not take, so that libsndfile gets its turn.
static bool loadWithSdl(std::FILE* file, const WavScan& scan, uint8_t** data, uint32_t* len, bool* tried,
                        const std::atomic<bool>* stop) {
    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 bytes = 0;
    std::rewind(file);
    // The stream is closed by the loader; the file stays open for libsndfile.
    if (SDL_LoadWAV_RW(SDL_RWFromFP(file, SDL_FALSE), 1, &spec, &buffer, &bytes) == nullptr) {
        // When an ADPCM block fails to decode, the loader fails but leaves its buffer behind.
        if (buffer != nullptr) SDL_FreeWAV(buffer);
        return false;
    }
    bool known = (spec.format == AUDIO_U8 || spec.format == AUDIO_S16LSB) && spec.channels > 0 && usableRate(spec.freq);
    if (!known) {
        SDL_FreeWAV(buffer);
        return false;
    }
    *tried = true;
    uint64_t frames = cutToFact(scan, bytes / (uint64_t{spec.format == AUDIO_U8 ? 1u : 2u} * spec.channels));
    DeviceOutput out{};
    out.stop = stop;
    bool ok = beginOutput(out, spec.freq, frames);
    if (ok) {
        convertSdl(out, spec, buffer, frames);
        ok = finishOutput(out, data, len);
    }
    SDL_FreeWAV(buffer);
    return ok;
}

// Reads up to `frames` frames.
static void convertSndfile(DeviceOutput& out, SNDFILE* file, const SF_INFO& info, uint64_t frames) {
    bool deviceFormat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && info.channels == deviceChannels &&
                        info.samplerate == deviceRate;
    size_t step = decodeStep(info.channels, frames);
    if (deviceFormat) {
        // Read as integers, so that the samples come through untouched.
        std::vector<short> samples(2 * step);
        sf_count_t n;
        while (!out.failed && frames > 0 &&
               (n = sf_readf_short(file, samples.data(), sf_count_t(std::min<uint64_t>(step, frames)))) > 0) {
            frames -= static_cast<uint64_t>(n);
            pushDeviceSamples(out, samples.data(), static_cast<size_t>(n));
            betweenBlocks();
        }
        return;
    }
    // Doubles hold every integer format exactly, so that rounding to 16 bits is exact too.
    std::vector<double> decoded(step * info.channels), stereo(2 * step);
    sf_count_t n;
    while (!out.failed && frames > 0 &&
           (n = sf_readf_double(file, decoded.data(), sf_count_t(std::min<uint64_t>(step, frames)))) > 0) {
        frames -= static_cast<uint64_t>(n);
        mixToStereo(decoded.data(), info.channels, static_cast<size_t>(n), stereo.data());
        pushStereo(out, stereo.data(), static_cast<size_t>(n));
        betweenBlocks();
    }
}

// Refuses, before any decoding, a source that would cost more than a load may.
static bool refusedForCost(const char* path, long rate, int channels, uint64_t frames, WavLoadControl* control) {
    char why[sizeof control->refusal];
    if (!sourceOverLimits(rate, channels, frames, why, sizeof why)) return false;
    SDL_SetError("%s: %s", path, why);
    if (control != nullptr) std::snprintf(control->refusal, sizeof control->refusal, "%s", why);
    return true;
}

static bool loadWithSndfile(const char* path, std::FILE* stream, const WavScan& scan, uint8_t** data, uint32_t* len,
                            WavLoadControl* control) {
    SF_INFO info{};
    // libsndfile reads the descriptor itself, from where it stands; stdio may have moved it
    // anywhere, and is not used again.
    if (lseek(fileno(stream), 0, SEEK_SET) != 0) return false;
    SNDFILE* file = sf_open_fd(fileno(stream), SFM_READ, &info, 0);
    if (file == nullptr) {
        SDL_SetError("%s", sf_strerror(nullptr));
        return false;
    }
    int subtype = info.format & SF_FORMAT_SUBMASK;
    bool adpcm = subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM;
    uint64_t frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    if (adpcm) frames = cutToFact(scan, frames);
    if (refusedForCost(path, info.samplerate, info.channels, frames, control)) {
        sf_close(file);
        return false;
    }
    DeviceOutput out{};
    out.stop = control != nullptr ? control->stop : nullptr;
    bool ok = info.channels > 0 && frames > 0 && beginOutput(out, info.samplerate, frames);
    if (ok) {
        convertSndfile(out, file, info, frames);
        ok = finishOutput(out, data, len);
    }
    sf_close(file);
    if (!ok) SDL_SetError("no usable audio in %s (empty, unreadable or longer than ten minutes)", path);
    return ok;
}

bool loadWavFile(const char* path, uint8_t** data, uint32_t* len, WavLoadControl* control) {
    if (control != nullptr) control->refusal[0] = '\0';
    const int fd = openRegularFile(path);
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        SDL_SetError("%s: %s", path, errno == EINVAL ? "not a regular file" : std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    const WavScan scan = scanWav(file);
    if (scan.sdlMayLoad && refusedForCost(path, scan.rate, static_cast<int>(scan.channels), scan.frames, control)) {
        std::fclose(file);
        return false;
    }
    const std::atomic<bool>* stop = control != nullptr ? control->stop : nullptr;
    bool sdlTook = false;
    bool loaded = scan.sdlMayLoad && loadWithSdl(file, scan, data, len, &sdlTook, stop);
    // A file SDL read but that held no frames (or ran past the limit) is not read again.
    if (!loaded && sdlTook) SDL_SetError("no usable audio in %s (empty or longer than ten minutes)", path);
    if (!loaded && !sdlTook) loaded = loadWithSndfile(path, file, scan, data, len, control);
    std::fclose(file);
    return loaded;
}
