// Track loops. Placeholder: rendering is not built yet.
#include "audio/loops.h"

uint32_t loopLength = 705600;
uint8_t* loop[trackCount] = {};

void SetLoop(uint8_t*, int, uint32_t) {} // not built yet
void incLoop(int, int) {}                // not built yet
void decLoop(int, int) {}                // not built yet
void incLength(int) {}                   // not built yet
void decLength(int) {}                   // not built yet
void muteToggle(int track) { setTrackOn(track, !trackOn(track)); }
