// The loop memory: where every loop buffer lives, backed by the system only as far as the
// tempo needs, and given back once the music no longer needs it.
#pragma once

#include <cstddef>
#include <cstdint>

// Tracks 0 to 40 have loop buffers: the forty sample tracks and the drum channel.
constexpr int builtTrackCount = 41;

// A render claims the buffers it writes, writes them on the main thread, publishes them in
// loop[] under the audio lock and then ends the claim. Between a claim and its end nothing of
// the loop memory is given back; after the end, the buffers that no longer play are spare.
//
// A tempo change: one new buffer of `length` bytes for each of tracks 0 to 40. False when the
// memory cannot hold loops that long (the process may not map enough), and then nothing is
// claimed. Main thread.
bool claimTempoBuffers(uint32_t length);
// An edit of one track's loop at the current loopLength. False when there is no memory for it.
// Main thread.
bool claimTrackBuffer(int track);
// The claimed buffer of `track`, or null when the claim does not cover it. Main thread.
uint8_t* claimedBuffer(int track);
// Ends the claim once its buffers are published (or were not used): first the sequencer's
// playing measure is settled (audio/transport.h), as it may be mixed from replaced buffers,
// then those buffers are spare. Main thread.
void endClaim();

// The longest loop the memory holds: the loop at the slowest tempo, unless the process's
// address-space limit leaves room for less. Main thread.
uint32_t loopCapacity();
// Reserves the loop memory and starts the thread that keeps it (backs it ahead of a falling
// tempo, gives back what a loop no longer needs). Main thread, at start-up; a claim does it
// too when it was not done.
void startLoopMemory();

// Bytes of the loop memory the system holds now (resident pages). Main thread.
std::size_t loopMemoryResident();
// How long after the last claim the memory no longer needed is given back (2 s; tests make
// it shorter). Main thread, before start-up.
void setLoopMemoryRestDelay(int milliseconds);
// Whether everything the music no longer needs has been given back since the last claim. Any
// thread.
bool loopMemoryAtRest();
