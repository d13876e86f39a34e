// Voices and the WAV writer of the asset generators.
#include "tools/synth.h"

#include "song/wavWrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double twoPi = 6.283185307179586;

uint32_t noiseState = 0x2545F491u;

// A fixed linear congruential generator: the same noise on every build and platform.
float noise() {
    noiseState = noiseState * 1664525u + 1013904223u;
    return static_cast<float>(noiseState >> 8) / 8388608.0f - 1.0f;
}

// What passes the end of the mix comes back at its start, so a loop's last hit rings on into
// its first beat as it would when the loop repeats.
void addFrame(Mix& mix, std::size_t frame, float value, float pan) {
    frame %= mixFrames(mix);
    // The nearer side at full level, the other one quieter as the voice moves away from it.
    mix[2 * frame] += value * std::min(1.0f, 1.0f - pan);
    mix[2 * frame + 1] += value * std::min(1.0f, 1.0f + pan);
}

} // namespace

Mix silentMix(std::size_t frames) { return Mix(2 * frames, 0.0f); }
std::size_t mixFrames(const Mix& mix) { return mix.size() / 2; }

void addKick(Mix& mix, std::size_t frame, float gain) {
    const int fadeFrames = 1300; // about 30 ms of cosine fade before kickFrames
    double phase = 0.0;
    for (int i = 0; i < kickFrames; ++i) {
        double t = static_cast<double>(i) / synthRate;
        double hz = 45.0 + 115.0 * std::exp(-t / 0.03);
        double level = std::exp(-t / 0.045) * std::min(1.0, t / 0.0015);
        if (i > kickFrames - fadeFrames) {
            level *= 0.5 + 0.5 * std::cos(twoPi * 0.5 * (i - (kickFrames - fadeFrames)) / fadeFrames);
        }
        addFrame(mix, frame + i, static_cast<float>(gain * level * std::sin(phase)), 0.0f);
        phase += twoPi * hz / synthRate;
    }
}

void addSnare(Mix& mix, std::size_t frame, float gain, float pan) {
    const int frames = 7000;
    double phase = 0.0;
    float low = 0.0f;
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / synthRate;
        double attack = std::min(1.0, t / 0.001);
        double release = std::min(1.0, static_cast<double>(frames - i) / 400.0);
        float n = noise();
        low += 0.35f * (n - low);
        double value = 0.45 * std::exp(-t / 0.03) * std::sin(phase) + 0.7 * std::exp(-t / 0.05) * (n - 0.5f * low);
        addFrame(mix, frame + i, static_cast<float>(gain * attack * release * value), pan);
        phase += twoPi * 185.0 / synthRate;
    }
}

void addHat(Mix& mix, std::size_t frame, float gain, float pan) {
    const int frames = 2200;
    float previous = 0.0f;
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / synthRate;
        double attack = std::min(1.0, t / 0.0005);
        double release = std::min(1.0, static_cast<double>(frames - i) / 200.0);
        float n = noise();
        float bright = n - previous; // a first difference keeps only the top of the noise
        previous = n;
        addFrame(mix, frame + i, static_cast<float>(gain * attack * release * std::exp(-t / 0.012) * bright), pan);
    }
}

void addNote(Mix& mix, std::size_t frame, std::size_t frames, double hz, Wave wave, double cutoffHz, float gain,
             float pan) {
    const double attackFrames = 0.003 * synthRate;
    const double releaseFrames = std::min(0.02 * synthRate, frames / 2.0);
    const double smoothing = 1.0 - std::exp(-twoPi * cutoffHz / synthRate);
    double phase = 0.0; // in cycles
    double filtered = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        double raw = 0.0;
        switch (wave) {
        case Wave::sine: raw = std::sin(twoPi * phase); break;
        case Wave::saw: raw = 2.0 * phase - 1.0; break;
        case Wave::square: raw = phase < 0.5 ? 1.0 : -1.0; break;
        }
        filtered += smoothing * (raw - filtered);
        double value = wave == Wave::sine ? raw : filtered;
        double level = std::min({1.0, i / attackFrames, (frames - i) / releaseFrames});
        addFrame(mix, frame + i, static_cast<float>(gain * level * value), pan);
        phase += hz / synthRate;
        phase -= std::floor(phase);
    }
}

double noteHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

void addEcho(Mix& mix, std::size_t delayFrames, float feedback, int repeats) {
    const std::size_t frames = mixFrames(mix);
    const Mix dry = mix;
    float level = 1.0f;
    for (int r = 1; r <= repeats; ++r) {
        level *= feedback;
        int side = r % 2; // the first repeat goes right, the next left, and so on
        for (std::size_t f = 0; f < frames; ++f) {
            std::size_t to = (f + r * delayFrames) % frames;
            float mono = 0.5f * (dry[2 * f] + dry[2 * f + 1]);
            mix[2 * to + side] += level * mono;
        }
    }
}

void normalise(Mix& mix, float peak) {
    float loudest = 0.0f;
    for (float v : mix) loudest = std::max(loudest, std::fabs(v));
    if (loudest == 0.0f) return;
    for (float& v : mix) v *= peak / loudest;
}

std::vector<int16_t> toPcm(const Mix& mix) {
    std::vector<int16_t> pcm(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
        double v = std::round(static_cast<double>(mix[i]) * 32767.0);
        pcm[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return pcm;
}

bool writeWav(const char* path, const std::vector<int16_t>& pcm) {
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    uint8_t header[wavHeaderBytes];
    wavHeader(header, dataBytes); // the device format, as the synth renders at 44100 Hz stereo
    std::vector<uint8_t> out(header, header + wavHeaderBytes);
    out.reserve(wavHeaderBytes + dataBytes);
    for (int16_t s : pcm) {
        const auto u = static_cast<uint16_t>(s);
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }

    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}
