// Tempo and the drum channel: loopLength from the tempo, and track 40's loop of eight hits.
#pragma once

constexpr int minTempo = 15;   // the longest measure that still fits mainLoop
constexpr int maxTempo = 999;

// Sets loopLength for `tempo` (brought into minTempo..maxTempo) and rebuilds the drum channel
// and all forty sample loops. Does not store the tempo in the song. Main thread.
void changeTempo(int tempo);
// Builds the drum channel's loop into `track`'s buffer (only ever track 40). Main thread.
void buildKick(int track);
