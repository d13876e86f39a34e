// The F1 to F4 command: ask for a WAV file name and load it into a slot.
#pragma once

// Prompts "LOAD SAMPLE #n: Enter Filename", stores the name plus ".wav" and loads it;
// a failed load marks the name "!error!". Renders no loop again. Main thread.
void loadSample(int slot);
