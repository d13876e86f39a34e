// The F1 to F4 command: ask for a WAV file name and load it into a slot.
#pragma once

#include "song/song.h"

// A sample name holds the typed text, ".wav" and the NUL in its 20 bytes.
constexpr int maxSampleNameChars = nameBytes - 5;

// Prompts "LOAD SAMPLE #n: Enter Filename", stores the name plus ".wav" and loads it;
// a failed load marks the name "!error!". Renders no loop again. Main thread.
void loadSample(int slot);

// The step after a confirmed prompt: stores `typed` (its first 15 characters) plus ".wav" as
// the slot's name and loads it, marking "!error!" on failure. Main thread.
void loadSampleNamed(int slot, const char* typed);
