// Sample slots and the drum sample: filling them from WAV files.
#include "song/samples.h"

#include <cstdlib>
#include <cstring>

#include "song/wavLoad.h"

uint8_t* mainSample[slotCount] = {};
uint32_t mainSampleLen[slotCount] = {};
uint8_t* drumSample = nullptr;
uint32_t drumSampleLen = 0;
char playingSampleNames[slotCount][nameBytes] = {};

bool loadSampleSlot(int slot) {
    if (slot < 0 || slot >= slotCount) return false;
    // The name comes from a song file as well as from the prompt: never trust its NUL.
    char name[nameBytes + 1] = {};
    std::memcpy(name, song.sampleNames[slot], nameBytes);
    uint8_t* data = nullptr;
    uint32_t len = 0;
    if (!loadWavFile(name, &data, &len)) return false;
    putSampleInSlot(slot, data, len, name);
    return true;
}

void putSampleInSlot(int slot, uint8_t* data, uint32_t len, const char* name) {
    if (slot < 0 || slot >= slotCount) return;
    // Nothing else holds the old data: loops are rendered copies, and the audio thread never
    // reads the slots.
    std::free(mainSample[slot]);
    mainSample[slot] = data;
    mainSampleLen[slot] = len;
    std::memcpy(playingSampleNames[slot], name, nameBytes);
}

bool loadDrumSample() {
    uint8_t* data = nullptr;
    uint32_t len = 0;
    if (!loadWavFile("drum_sample.wav", &data, &len)) return false;
    // Kept at its true length, which may be shorter than the longest hit; the drum channel's
    // builder reads no further than drumSampleLen.
    std::free(drumSample);
    drumSample = data;
    drumSampleLen = len;
    return true;
}

void emptySlots() {
    for (int s = 0; s < slotCount; ++s) {
        std::free(mainSample[s]);
        mainSample[s] = nullptr;
        mainSampleLen[s] = 0;
        std::memset(playingSampleNames[s], 0, nameBytes);
    }
}

void nameThePlayingSamples(Song& record) {
    for (int s = 0; s < slotCount; ++s)
        if (mainSample[s] != nullptr && std::strncmp(record.sampleNames[s], errorMark, nameBytes) == 0)
            std::memcpy(record.sampleNames[s], playingSampleNames[s], nameBytes);
}

uint8_t* slotData(int sample) { return sample >= 0 && sample < slotCount ? mainSample[sample] : nullptr; }
uint32_t slotLen(int sample) { return sample >= 0 && sample < slotCount ? mainSampleLen[sample] : 0; }
