// Helpers for the audio tests: ramp-filled samples placed straight into the slots, and reading
// 16-bit samples out of byte buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "audio/loops.h"
#include "audio/tempo.h"
#include "screen/mainScreen.h"
#include "song/samples.h"

// What the key commands hand the transport for the cursor on `column` showing `step`: the step
// on a pattern column, none on a field column.
inline std::optional<uint32_t> stepUnder(int column, uint32_t step) {
    if (column < columnFirstStep) return std::nullopt;
    return step;
}

// Signed 16-bit sample k of a ramp holds k mod 32768, so a rendered value names its source.
inline int16_t rampValue(uint32_t k) { return static_cast<int16_t>(k % 32768); }

inline std::vector<uint8_t> rampBytes(uint32_t bytes, uint32_t firstSample = 0) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const int16_t v = rampValue(firstSample + i / 2);
        std::memcpy(&data[i], &v, 2);
    }
    return data;
}

// The vector must outlive its use in the slot.
inline void putInSlot(int slot, std::vector<uint8_t>& data) {
    mainSample[slot] = data.data();
    mainSampleLen[slot] = static_cast<uint32_t>(data.size());
}

// The track defaults, then track 0 playing a length-1 loop of `ramp` (in slot 0) at the current
// loop length: byte b of quarter q of its loop holds rendered((q * M + b) / 2), so every frame
// names the quarter and the place it came from.
inline void loopRampOnTrack0(std::vector<uint8_t>& ramp) {
    applyTrackDefaults();
    putInSlot(0, ramp);
    song.tracks[0].length = 1;
    SetLoop(mainSample[0], 0, 0);
}

// Every sample track busy for the stress runs: the slots in turn, every other track on, and every
// third step set, each track from its own first step.
inline void keepEveryTrackBusy() {
    for (int t = 0; t < sampleTrackCount; ++t) {
        song.tracks[t].sample = t % 4;
        setTrackOn(t, t % 2 == 0);
        for (int step = t % 3; step < patternSteps; step += 3) setPatternStep(t, step, 1);
    }
}

inline int16_t sampleAt(const uint8_t* buffer, uint32_t byte) {
    int16_t v;
    std::memcpy(&v, buffer + byte, 2);
    return v;
}

// A ramp value rendered at the loop level of 80/128.
inline int16_t rendered(uint32_t k) { return static_cast<int16_t>(rampValue(k) * 80 / 128); }

// The stress runs' edits from the main thread while the audio thread plays, each leaving the mode
// and the transport as they are: the track commands, the fields the callback reads and the loop
// builders, as choices 0..9. `pick(n)` draws from 0..n-1. Returns false, doing nothing, for any
// other choice: the caller's own commands.
template <class Pick> bool stressEdit(int choice, int track, Pick&& pick, std::mt19937& rng) {
    switch (choice) {
    case 0: incLoop(track, 1 + pick(20)); return true;
    case 1: decLoop(track, 1 + pick(20)); return true;
    case 2: incLength(track); return true;
    case 3: decLength(track); return true;
    case 4: muteToggle(track); return true;
    case 5: setTrackVolume(track, pick(256)); return true;
    case 6: setPatternStep(track, pick(patternSteps), static_cast<uint8_t>(pick(2))); return true;
    case 7: SetLoop(slotData(song.tracks[track].sample), track, rng()); return true;
    case 8:
        song.tracks[track].sample = pick(slotCount);
        SetLoop(slotData(song.tracks[track].sample), track, song.tracks[track].offset);
        return true;
    case 9: buildKick(drumTrack); return true;
    default: return false;
    }
}
