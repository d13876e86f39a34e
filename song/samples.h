// The four sample slots and the drum sample: raw audio bytes in the device format
// (44100 Hz, signed 16-bit little-endian, stereo, 4 bytes a frame). Main thread only:
// the audio thread plays rendered loops, never these.
#pragma once

#include <cstdint>

#include "song/song.h"

extern uint8_t* mainSample[slotCount];    // null while the slot has never been filled
extern uint32_t mainSampleLen[slotCount]; // bytes
extern uint8_t* drumSample;
extern uint32_t drumSampleLen; // bytes

// Loads the WAV named by song.sampleNames[slot] into the slot. Returns false on failure; the
// caller marks the name. Main thread.
bool loadSampleSlot(int slot);

// Puts loaded data (from std::malloc, now the slot's) into the slot and releases the old
// data. Main thread.
void putSampleInSlot(int slot, uint8_t* data, uint32_t len);

// Loads "drum_sample.wav" from the working directory. Returns false on failure. Main thread.
bool loadDrumSample();

// Releases the data of the four slots and leaves them empty, as at program start. They must
// hold only what the loader allocated, or null. The drum sample stays. Main thread.
void emptySlots();

// Data of a track's slot, or null when the slot is empty or `sample` lies outside 0..3.
uint8_t* slotData(int sample);
// Byte size of a track's slot, 0 when empty or out of range.
uint32_t slotLen(int sample);
