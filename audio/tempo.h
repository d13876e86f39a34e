// Tempo and the drum channel: loopLength from the tempo, and track 40's loop of eight hits.
#pragma once

#include <cstdint>

#include "song/song.h" // the tempo bounds and the loop length of a tempo

constexpr uint32_t longKickBytes = 44100;  // a beat this long or shorter is filled by the hit
constexpr uint32_t shortKickBytes = 22050; // the hit on a longer beat: an eighth of a second

// Sets loopLength for `tempo` (brought into minTempo..maxTempo) and rebuilds the drum channel
// and all forty sample loops. Every loop is rendered (side by side, on the render workers and
// this thread) before the audio lock is taken; the lock is held only to publish the new
// length, the 41 buffers and the drum channel's on, volume and drumFlag together. The tracks
// keep their offsets: each is reduced into its range at this tempo for the render only. Does not store the tempo in the song. False, with nothing
// changed, when the loop memory cannot hold loops of that tempo (an address-space limit the
// process runs under). Main thread.
bool changeTempo(int tempo);

// The tempo keys' and a song load's change: the same, with the renders left to the render
// workers, waiting up to `waitMs` for them. Renders that take longer are published by
// finishTempoChange, the old loops playing until then. A change still running when this is
// called is published first, so changes come in the order they were asked for. True when the
// change is made or under way. With `record` (a song load's), the loops are rendered from its
// tracks and the record goes into `song` with them, under the same lock; it must stay as it is
// until then. Main thread.
bool startTempoChange(int tempo, int waitMs, const Song* record = nullptr);
// Publishes a tempo change whose renders have ended, waiting up to `waitMs` (-1: for good) for
// them. True when it published. Every operation that renders a loop calls it first, and so must
// everything that releases a slot's data, which the renders read. Main thread; cheap.
bool finishTempoChange(int waitMs);
// Whether a tempo change's renders run. Main thread.
bool tempoChangePending();
// How long the tempo keys and a song load wait for their renders before the main loop goes on.
constexpr int tempoWaitMs = 20;

// The same at a loop length of `length` bytes, which changeTempo takes from the tempo: rounded
// down to whole frames, and at most the slowest tempo's. Main thread.
bool rebuildLoops(uint32_t length);
// Builds the drum channel's loop into `track`'s buffer (only ever track 40) at the current
// loopLength and switches that track on at volume 128. Main thread.
void buildKick(int track);

// The bytes of one drum hit in a loop of `length` bytes. Any thread.
uint32_t kickBytes(uint32_t length);
