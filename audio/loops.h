// Track loops: each sample track's loop buffer, a slice of its slot's sample repeated
// `length` times to fill `loopLength` bytes.
#pragma once

#include <cstdint>

#include "song/song.h"

constexpr uint32_t offsetStep = 1378;  // bytes moved by one offset step
constexpr int renderVolume = 80;       // of 128: the level at which slices are rendered

extern uint32_t loopLength;            // bytes in every loop buffer; 705600 at program load
extern uint8_t* loop[trackCount];      // per track, null until built; replaced under the audio lock

// Renders the loop of `track` from `sampleData` (the data of the track's own slot, or null)
// starting at `offset`, reduced into the sample's range. Track 40 is left alone. Main thread.
void SetLoop(uint8_t* sampleData, int track, uint32_t offset);
void incLoop(int track, int steps); // main thread
void decLoop(int track, int steps); // main thread
void incLength(int track);          // main thread
void decLength(int track);          // main thread
void muteToggle(int track);         // main thread
