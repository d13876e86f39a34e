// Tempo and the drum channel: loopLength from the tempo, and track 40's loop of eight hits.
#pragma once

#include <cstdint>

#include "song/song.h" // the tempo bounds and the loop length of a tempo

constexpr uint32_t longKickBytes = 44100;  // a beat this long or shorter is filled by the hit
constexpr uint32_t shortKickBytes = 22050; // the hit on a longer beat: an eighth of a second

// Sets loopLength for `tempo` (brought into minTempo..maxTempo) and rebuilds the drum channel
// and all forty sample loops. Every loop is rendered before the audio lock is taken; the lock
// is held only to publish the new length, the 41 buffers, the drum channel's on, volume and
// drumFlag and the tracks' offsets together. Does not store the tempo in the song. Main thread.
void changeTempo(int tempo);
// The same rebuild at a loop length of `length` bytes (a multiple of 16, at most the length of
// minTempo): a fractional tempo's, loopLengthForBpm. Main thread.
void changeLoopLength(uint32_t length);
// Builds the drum channel's loop into `track`'s buffer (only ever track 40) at the current
// loopLength and switches that track on at volume 128. Main thread.
void buildKick(int track);

// The bytes of one drum hit in a loop of `length` bytes. Any thread.
uint32_t kickBytes(uint32_t length);
