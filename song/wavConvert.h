// Turning decoded audio of any rate and channel count into the device format: 44100 Hz,
// signed 16-bit little-endian, two interleaved channels. On the main thread, or on a load's
// own thread: each DeviceOutput belongs to the one thread that fills it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "song/deviceFormat.h"

struct ResampleWork; // a load's resampling: its input in blocks, and the threads that convert them

// The longest audio a slot takes: ten minutes, 105840000 bytes in the device format.
constexpr uint32_t maxWavFrames = 600u * deviceRate;

// What a load may cost, checked from a file's headers before anything is decoded, so that a
// load of any real recording ends within a few seconds (bench/loadBench.cpp): the highest rate
// real recordings use; the samples to decode (frames x channels), ten minutes of 384 kHz
// stereo; and, for a source to resample, its frames (the resampler's work grows with the frames
// it reads), as many as those of ten minutes at 384 kHz or twenty at 192 kHz. Only a mono
// source can have more frames within the samples allowed: past five minutes at 768 kHz.
constexpr long maxSourceRate = 768000;                   // frames per second
constexpr uint64_t maxSourceSamples = 460800000;         // frames x channels
constexpr uint64_t maxResampledFrames = 600ull * 384000; // frames at a rate other than deviceRate

// Why decoding `frames` frames of `channels` channels at `rate` would cost more than a load
// may: one line, written into `why` (`whyBytes` long), and true. False when it may be loaded.
// Any thread.
bool sourceOverLimits(long rate, int channels, uint64_t frames, char* why, size_t whyBytes);

// Input frames that a resampled source is collected in before they are converted, each block
// on a thread of its own (pushStereo).
constexpr int64_t resampleBlockFrames = int64_t{1} << 18;

// Device-format data under construction. Frames arrive in blocks; the buffer grows as they do,
// so its size follows the audio actually decoded, never a size a header claims. Value-initialise
// it and set `stop` (or leave it null) before beginOutput.
struct DeviceOutput {
    uint8_t* data;           // std::malloc'ed; null until the first frame
    uint32_t frames;         // frames written (while resampling, only once finished)
    uint32_t capacity;       // frames the buffer holds
    ResampleWork* resampler; // null when the source already runs at deviceRate
    double ratio;            // deviceRate / source rate
    bool failed;             // out of memory, more than maxWavFrames, a resampler error, or stopped
    // When another thread sets it, the load stops at its next block and fails; null for none.
    const std::atomic<bool>* stop;
};

// True for a source rate that can be brought to deviceRate. Any thread.
bool usableRate(long rate);

// Output frames that `sourceFrames` at a usable `sourceRate` become, rounded up; any count
// past maxWavFrames may read as just past it. Any thread.
uint64_t deviceFramesFor(uint64_t sourceFrames, long sourceRate);

// Prepares `out` for a source at `sourceRate`; `expectedFrames` (source frames, 0 when
// unknown) sizes the first buffer. False when the rate is unusable, the expected frames come
// to more than maxWavFrames, or the resampler cannot start. Any thread.
bool beginOutput(DeviceOutput& out, long sourceRate, uint64_t expectedFrames);

// Appends interleaved stereo frames in [-1, 1), resampling when the source rate differs. The
// resampling of a source longer than a block (song/wavConvert.cpp) is shared out between
// threads of its own, one for each core this process may use (at most 16), while the caller
// goes on decoding; they end in finishOutput, and within a few milliseconds of a stop. The bytes
// are those of one pass over the whole stream, whatever the threads. Any thread.
void pushStereo(DeviceOutput& out, const double* stereo, size_t frames);

// Appends frames that are already signed 16-bit stereo at deviceRate, byte for byte. Only for
// a source at deviceRate. Any thread.
void pushDeviceBytes(DeviceOutput& out, const uint8_t* bytes, size_t frames);

// The same for frames of signed 16-bit samples in the host's byte order. Any thread.
void pushDeviceSamples(DeviceOutput& out, const int16_t* stereo, size_t frames);

// Flushes the resampler, waits for its threads, and hands the buffer over (shrunk to fit).
// False, with the buffer released and *data and *len untouched, when the load failed or gave
// no frames. Any thread; called once for each successful beginOutput.
bool finishOutput(DeviceOutput& out, uint8_t** data, uint32_t* len);

// Rounds to nearest and clips a sample in [-1, 1) to signed 16 bits; NaN gives 0. Any thread.
int16_t toS16(double x);

// Maps `channels` interleaved channels to stereo: mono goes to both sides; with more than two,
// each side is half its own channel (the first or second) and half the mean of all further
// channels, so a signal present in every channel keeps its level and nothing can clip.
// Any thread.
void mixToStereo(const double* in, int channels, size_t frames, double* stereo);
