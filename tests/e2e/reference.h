// A plain model of the instrument's sound, apart from the library: one sample at a time, no
// shared code. The recordings are held against it as well as against the library's own engine,
// so that a fault in a mix the two share still shows.
#pragma once

#include <cstdint>
#include <vector>

#include "song/song.h"
#include "tests/e2e/harness.h"

// Bytes of a loop (eight beats) at `tempo`.
uint32_t refLoopLength(int tempo);
inline uint32_t refMeasure(uint32_t loopLength) { return loopLength / 16 * 4; }

// Adds `len` bytes of signed 16-bit samples from `src`, scaled by volume / 128 (toward zero),
// to `dst`, clipping each sum to 16 bits.
void refMix(uint8_t* dst, const uint8_t* src, uint32_t len, int volume);

// A sample track's loop: `length` copies of the slice that starts at `offset` (brought into the
// sample's range; a sample no longer than the slice is used whole from its start), rendered at
// 80/128. `offset` becomes the offset used.
Bytes refTrackLoop(const Bytes& sample, uint32_t& offset, int length, uint32_t loopLength);
// The drum channel's loop: a hit at the start of each of the eight beats.
Bytes refDrumLoop(const Bytes& drum, uint32_t loopLength);

// A fresh song record: tempo 120, every track in 4 slices at volume 128 from slot 1, all off.
Song refFreshSong();

struct RefTrack {
    Bytes loop; // empty: the track has no loop and never sounds
    int volume = 128;
    const uint8_t* pattern = nullptr;
};

// The 42 tracks of `record` as loops: tracks 0 to 39 from the slot they use (`slots`, empty
// where a slot holds nothing), track 40 from the drum sample, track 41 never.
std::vector<RefTrack> refTracks(const Song& record, const Bytes slots[slotCount], const Bytes& drum);

// Sequencer playback from step 0: each measure n the premix of the tracks whose pattern selects
// step n, quarter n mod 4 of each. `bytes` of it.
Bytes refSequencer(const std::vector<RefTrack>& tracks, uint32_t loopLength, std::size_t bytes);

// Performance mode: `len` bytes from byte `pos` of quarter `quarter` of every track in `on`.
void refPerformance(uint8_t* out, const std::vector<RefTrack>& tracks, const std::vector<int>& on, uint32_t quarter,
                    uint32_t pos, uint32_t len, uint32_t loopLength);

// The audio data of a WAV file in the device format; fails the test for any other format.
Bytes wavData(const Bytes& file);

// A performance passage heard as it was played: `recorded` from byte `first` (the switch to
// performance mode, at the top of a measure with the measure counter at 5) walked `bufferBytes`
// at a time (one device buffer or one JACK period). Each buffer is one stretch's sound at that
// position, or, where a measure ends inside it, one stretch's before the end and a later one's
// after it (the on flags are read once a chunk); the stretches come in their order, each heard
// by itself in at least one buffer, up to the last. Fails the test where it does not hold.
void expectPerformance(const Bytes& recorded, std::size_t first, uint32_t bufferBytes,
                       const std::vector<Stretch>& stretches, const std::vector<RefTrack>& tracks, uint32_t loopLength);
