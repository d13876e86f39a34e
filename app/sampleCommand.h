// The F1 to F4 command: ask for a WAV file name and load it into a slot.
#pragma once

#include "song/song.h"

// A sample name holds the typed text, ".wav" and the NUL in its 20 bytes.
constexpr int maxSampleNameChars = nameBytes - 5;

// Prompts "LOAD SAMPLE #n: Enter Filename", stores the name plus ".wav" and starts loading it
// (startSampleNamed). Renders no loop again. Main thread.
void loadSample(int slot);

// The step after a confirmed prompt: stores `typed` (its first 15 characters) plus ".wav" as
// the slot's name and starts loading it on a thread of its own, replacing a load still running
// for the slot. A load done within loadWaitMs is in the slot when this returns; a longer one is
// swapped in by the main loop when it is done (finishSampleLoads), and a failed one marks the
// name "!error!" then. Main thread.
void startSampleNamed(int slot, const char* typed);

// The same, waiting for the load to end: the slot holds the new sample, or the name is marked,
// when it returns. Main thread.
void loadSampleNamed(int slot, const char* typed);
