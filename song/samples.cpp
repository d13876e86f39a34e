// Sample slots and the drum sample. Placeholder: loading is not built yet.
#include "song/samples.h"

uint8_t* mainSample[slotCount] = {};
uint32_t mainSampleLen[slotCount] = {};
uint8_t* drumSample = nullptr;
uint32_t drumSampleLen = 0;

bool loadSampleSlot(int) { return false; } // not built yet
bool loadDrumSample() { return false; }    // not built yet

uint8_t* slotData(int sample) { return sample >= 0 && sample < slotCount ? mainSample[sample] : nullptr; }
uint32_t slotLen(int sample) { return sample >= 0 && sample < slotCount ? mainSampleLen[sample] : 0; }
