// Sound making for the asset generators: stereo float mixes, a few voices, and the WAV writer.
// Everything is plain arithmetic with a seeded noise source, so every build writes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int synthRate = 44100; // frames per second
constexpr int kickFrames = 5512; // the kick has faded to silence by here (22050 bytes)

// Interleaved stereo: frame f is samples 2f (left) and 2f + 1 (right), full scale at 1.0.
// Voices that run past the end of a mix wrap round to its start: every mix is a loop.
using Mix = std::vector<float>;

Mix silentMix(std::size_t frames);
std::size_t mixFrames(const Mix& mix);

// A kick drum from `frame`: a sine falling from 160 Hz to 45 Hz under a fast decay, faded to
// exact silence by kickFrames. Starts at zero phase, so it begins without a click.
void addKick(Mix& mix, std::size_t frame, float gain);
// A snare: a short tone under noise. Pan -1 is left, +1 right.
void addSnare(Mix& mix, std::size_t frame, float gain, float pan);
// A closed hi-hat: bright noise, a few milliseconds long.
void addHat(Mix& mix, std::size_t frame, float gain, float pan);

enum class Wave { sine, saw, square };
// A note of `frames` frames at `hz`: a 3 ms attack and a release that reaches zero at its end;
// saw and square pass a one-pole low-pass at `cutoffHz`.
void addNote(Mix& mix, std::size_t frame, std::size_t frames, double hz, Wave wave, double cutoffHz, float gain,
             float pan);

// Equal-tempered pitch of a MIDI note number.
double noteHz(int midiNote);
// A circular echo: each repeat `delayFrames` later, `feedback` times as loud, alternating sides;
// what passes the end comes back at the start, so the loop stays seamless.
void addEcho(Mix& mix, std::size_t delayFrames, float feedback, int repeats);
// Scales the mix so that its loudest sample is `peak`.
void normalise(Mix& mix, float peak);

// Signed 16-bit samples, rounded and clipped.
std::vector<int16_t> toPcm(const Mix& mix);
// Writes 44100 Hz, signed 16-bit little-endian stereo PCM. Returns false on any failure.
bool writeWav(const char* path, const std::vector<int16_t>& pcm);
