// The F1 to F4 command: ask for a WAV file name and load it into a slot.
#include "app/sampleCommand.h"

#include <cstdio>
#include <cstring>

#include "screen/prompt.h"
#include "song/samples.h"
#include "song/song.h"

void loadSampleNamed(int slot, const char* typed) {
    if (slot < 0 || slot >= slotCount) return;
    // At most maxSampleNameChars typed characters, so ".wav" and the NUL always fit.
    std::snprintf(song.sampleNames[slot], nameBytes, "%.*s.wav", maxSampleNameChars, typed);
    if (!loadSampleSlot(slot)) std::strcpy(song.sampleNames[slot], errorMark);
    // No loop is rendered again: tracks on this slot keep their loops until their next render.
}

void loadSample(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    char prompt[48];
    std::snprintf(prompt, sizeof prompt, "LOAD SAMPLE #%d: Enter Filename", slot + 1);
    char typed[80];
    if (inputData(typed, prompt, maxSampleNameChars) != 1) return;
    loadSampleNamed(slot, typed);
}
