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
// Beside the record: the name field (all its bytes) that each slot's data were loaded by, so
// that a failed load, which marks the record's name, does not lose the name of what plays.
// Empty while the slot is. Main thread.
extern char playingSampleNames[slotCount][nameBytes];

// Loads the WAV named by song.sampleNames[slot] into the slot. Returns false on failure; the
// caller marks the name. Main thread.
bool loadSampleSlot(int slot);

// Puts loaded data (from std::malloc, now the slot's) into the slot and releases the old
// data; `name` (nameBytes, all of them kept) is the name field the data were loaded by.
// Main thread.
void putSampleInSlot(int slot, uint8_t* data, uint32_t len, const char* name);

// Loads "drum_sample.wav" from the working directory. Returns false on failure. Main thread.
bool loadDrumSample();

// Releases the data of the four slots and leaves them empty, as at program start. They must
// hold only what the loader allocated, or null. The drum sample stays. Main thread.
void emptySlots();

// Gives every slot of `record` whose name is marked "!error!" while the slot still holds a
// sample the name of that sample, so that a song saved from it names what plays. Main thread.
void nameThePlayingSamples(Song& record);

// Data of a track's slot, or null when the slot is empty or `sample` lies outside 0..3.
uint8_t* slotData(int sample);
// Byte size of a track's slot, 0 when empty or out of range.
uint32_t slotLen(int sample);
