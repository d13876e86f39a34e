// A period of the engine's sound on float ports. renderPeriod and what it calls run on the
// process thread: nothing in them allocates, locks, logs or waits. preparePeriods, on the main
// thread, does what needs any of that beforehand.
#include "platform/jack/jackPeriod.h"

#include <cstring>

#include "platform/jack/resampler.h"
#include "song/deviceFormat.h"

static uint8_t engineBytes[maxPeriodFrames * deviceFrameBytes]; // one period of the engine's sound
static StreamResampler resampler;
static bool resampling = false;             // the server's rate is not the engine's
static uint32_t resamplerRate = deviceRate; // the server's rate
static uint64_t skippedServerFrames = 0;    // at another rate: the server frames skipped so far
static uint64_t skippedEngineFrames = 0;    // and the engine frames they stood for

// Runs the engine's callback for `frames` frames into engineBytes, handed over silent as SDL
// hands it.
static void runEngine(uint32_t frames) GARNOVE_NONBLOCKING {
    std::memset(engineBytes, 0, frames * deviceFrameBytes);
    callback(nullptr, engineBytes, static_cast<int>(frames * deviceFrameBytes));
}

// Runs the engine's callback over frames [from, from + count) of engineBytes, which the period
// cleared beforehand.
static void renderEngineFrames(uint32_t from, uint32_t count) GARNOVE_NONBLOCKING {
    callback(nullptr, engineBytes + from * deviceFrameBytes, static_cast<int>(count * deviceFrameBytes));
}

static float toFloat(const uint8_t* at) GARNOVE_NONBLOCKING {
    int16_t s;
    std::memcpy(&s, at, 2);
    return static_cast<float>(s) / 32768.0f;
}

// The resampler's source: engine frames, interleaved float.
static void engineFloats(float* interleaved, uint32_t frames) {
    runEngine(frames);
    for (uint32_t i = 0; i < 2 * frames; ++i) interleaved[i] = toFloat(engineBytes + 2 * i);
}

bool preparePeriods(uint32_t rate) {
    resampling = rate != static_cast<uint32_t>(deviceRate);
    resamplerRate = rate;
    skippedServerFrames = skippedEngineFrames = 0;
    if (!resampling) {
        closeResampler(resampler);
        return true;
    }
    return openResampler(resampler, deviceRate, rate, engineFloats);
}

bool periodResamples() { return resampling; }

uint32_t periodDelayFrames() { return resampling ? resampler.delayFrames : 0; }

// libsamplerate carries no nonblocking mark; the real-time sanitizer checks it as it runs.
#if defined(__clang__) && defined(__has_warning)
#if __has_warning("-Wfunction-effects")
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
#endif

// Moves the engine over frames [from, from + count) of a stretch that is not heard.
static void advanceEngineFrames(uint32_t, uint32_t count) GARNOVE_NONBLOCKING {
    advancePlayback(count * deviceFrameBytes);
}

void skipPeriod(uint32_t frames, PeriodEvents events) GARNOVE_NONBLOCKING {
    if (!resampling) {
        if (events != nullptr) events(frames, advanceEngineFrames);
        else advanceEngineFrames(0, frames);
        return;
    }
    // The engine frames the resampler would have taken, counted over every skip so that the
    // fractions do not add up to a drift.
    if (events != nullptr) events(frames, nullptr);
    skippedServerFrames += frames;
    const uint64_t engineFrames = skippedServerFrames * static_cast<uint64_t>(deviceRate) / resamplerRate;
    advancePlayback(static_cast<uint32_t>(engineFrames - skippedEngineFrames) * deviceFrameBytes);
    skippedEngineFrames = engineFrames;
}

void renderPeriod(float* left, float* right, uint32_t frames, PeriodEvents events) GARNOVE_NONBLOCKING {
    if (resampling) {
        if (events != nullptr) events(frames, nullptr); // its frames are not the engine's: at the start
        resample(resampler, left, right, frames);
        return;
    }
    std::memset(engineBytes, 0, frames * deviceFrameBytes);
    if (events != nullptr) events(frames, renderEngineFrames);
    else renderEngineFrames(0, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = toFloat(engineBytes + deviceFrameBytes * i);
        right[i] = toFloat(engineBytes + deviceFrameBytes * i + 2);
    }
}
