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
// the old one under the audio lock. Only sample tracks 0 to 39 are built. Main thread.
void SetLoop(uint8_t* sampleData, int track, uint32_t offset);
void incLoop(int track, int steps); // main thread
void decLoop(int track, int steps); // main thread
void incLength(int track);          // main thread
void decLength(int track);          // main thread
void muteToggle(int track);         // main thread

// The steps the loop builders share, for building loops that are published later (a tempo
// change publishes all of them at once). Main thread.
//
// The buffer of track 0..40 that is not playing, room for the longest loop, to render into and
// then publish in loop[] under the audio lock; the buffer it replaces becomes the spare. Its
// contents are left from an earlier loop; a sequencer measure still mixed from it is premixed
// first (settlePlayingMeasure). Null when the loop memory cannot be reserved; a
// track left with a null buffer is silent (both mixers skip it).
uint8_t* spareLoopBuffer(int track);
// Has all of the loop memory (about 463 MB: two loops at tempo 15 for each of 41 tracks) mapped
// into the process, on a thread of its own that ends when the kernel is done, so that no later
// render waits for the kernel to provide pages, not even the first at a slow tempo. Returns
// the bytes reserved. Main thread, once, at start-up.
std::size_t holdLoopMemory();
// Whether that mapping is done. Any thread.
bool loopMemoryHeld();
// Renders `track`'s slices into `buffer` (`bufferLen` bytes, every one of them written) from
// `sampleData`, and reduces `offset` to the slice start used. Returns false when nothing was
// rendered from a sample (no buffer, no data, a slot outside 0..3, a length that gives no slice
// of 4 bytes or more): the buffer is silent and the track's stored offset must stay as it was.
// A sample not longer than one slice is copied whole from its start into each slice, the rest
// silent.
bool renderLoop(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, int track, uint32_t& offset);
