// Track loops: each sample track's loop buffer, a slice of its slot's sample repeated
// `length` times to fill `loopLength` bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/song.h"

constexpr uint32_t offsetStep = 1378; // bytes moved by one offset step
constexpr int renderVolume = 80;      // of 128: the level at which slices are rendered

// Both written by the main thread under the audio lock only, and together: every built buffer
// holds loopLength bytes. The callback reads them under the lock; the main thread reads freely.
extern uint32_t loopLength;       // bytes in every loop buffer; 705600 at program load
extern uint8_t* loop[trackCount]; // per track, null until built (track 41: always null)

// Two beats: the bytes of one quarter of a loop, a multiple of 4. Main thread, or audio thread
// (under the lock): real-time safe.
inline uint32_t measureBytes() { return measureBytesOf(loopLength); }

// Renders the loop of `track` from `sampleData` (the data of the track's own slot, or null)
// starting at `offset`, reduced into the sample's range, into a new buffer that then replaces
// the old one under the audio lock, and makes the reduced offset the track's. Only sample
// tracks 0 to 39 are built. The offset commands (the offset keys, a random offset) set an
// offset through it. Where the sample is no longer than a slice, it plays whole from its start
// and the track keeps its offset: no slice start was chosen. Main thread.
void SetLoop(uint8_t* sampleData, int track, uint32_t offset);
// Renders the loop of `track` again from its own slot at its stored offset, which it keeps:
// the reduction into the range is for this render only, so a change of length, slot or tempo
// and back sounds and saves as before. Main thread.
void rebuildLoop(int track);
void incLoop(int track, int steps); // main thread
void decLoop(int track, int steps); // main thread
void incLength(int track);          // main thread
void decLength(int track);          // main thread
void muteToggle(int track);         // main thread

// Renders `track`'s slices into `buffer` (`bufferLen` bytes, every one of them written) from
// `sampleData`, and reduces `offset` to the slice start used. Returns false when nothing was
// rendered from a sample (no buffer, no data, a slot outside 0..3, a length that gives no slice
// of 4 bytes or more): the buffer is silent. A sample not longer than one slice is copied whole
// from its start into each slice, the rest silent, and `offset` is left as it is.
bool renderLoop(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, int track, uint32_t& offset);
// The same from the values a render takes, given apart from the record: the slot's data (null
// for none) and byte size, and the track's slices per loop. Any thread: it writes only
// `buffer` and `offset`.
bool renderSlices(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, uint32_t sampleLen, int32_t length,
                  uint32_t& offset);
