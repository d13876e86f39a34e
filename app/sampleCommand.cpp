// The F1 to F4 command: ask for a WAV file name and load it into a slot.
#include "app/sampleCommand.h"

#include <cstdio>

#include "app/songCommands.h"
#include "audio/tempo.h"
#include "screen/prompt.h"
#include "song/sampleLoads.h"
#include "song/song.h"

void startSampleNamed(int slot, const char* typed) {
    if (slot < 0 || slot >= slotCount) return;
    // During a song load it acts on the song that comes, not on the one it replaces.
    settleSongSwitch();
    if (followSongLoad(slot, typed)) return;
    // At most maxSampleNameChars typed characters, so ".wav" and the NUL always fit.
    std::snprintf(song.sampleNames[slot], nameBytes, "%.*s.wav", maxSampleNameChars, typed);
    finishTempoChange(-1); // a load that lands at once releases the slot's data, which its renders read
    startSampleLoad(slot, loadWaitMs);
    // No loop is rendered again: tracks on this slot keep their loops until their next render.
}

void loadSampleNamed(int slot, const char* typed) {
    startSampleNamed(slot, typed);
    if (slot >= 0 && slot < slotCount) waitForSampleLoad(slot);
}

void loadSample(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    char prompt[48];
    std::snprintf(prompt, sizeof prompt, "LOAD SAMPLE #%d: Enter Filename", slot + 1);
    char typed[80];
    if (inputData(typed, prompt, maxSampleNameChars) != 1) return;
    startSampleNamed(slot, typed);
}
