// garnove-jack in an Ableton Link session: always on, from start-up. The session is a timeline on
// Link's host clock (CLOCK_MONOTONIC_RAW); this file maps it onto the engine's frames each cycle
// and hands it to the engine as a plain Timeline (audio/timeline.h), which places the measures.
//
// Who calls what:
// - Main thread: startLink at start-up, before the client plays; serviceLink once a pass, which
//   follows the session's tempo (the loops are rebuilt for it, the record's tempo is it
//   rounded), hands a tempo the keys or a song load set to the session, alone moves the
//   session's beats to the engine's, and measures the offset between JACK's microsecond clock
//   and Link's (each read beside the other, never assumed equal: jackd2's is
//   CLOCK_MONOTONIC_RAW, PipeWire's JACK CLOCK_MONOTONIC).
// - Process thread: linkCycle before the engine runs, with the cycle's first frame and time;
//   it reads the session state (Link's real-time capture), follows the audio clock with an
//   AudioClock and sets measureClock; alone, it leaves the engine's beat for the main thread.
//   Nothing in it allocates, locks, waits or wakes another thread (Link's commits do, so they
//   are the main thread's).
#pragma once

#include <cstdint>
#include <string>

#include "audio/nonblocking.h"

constexpr double linkQuantum = 4; // a bar of 4/4

void startLink(double bpm); // main thread, once
void stopLink();            // main thread, at the end
void serviceLink();         // main thread, once a pass
// " - Link 2 peers" for the window title; empty before startLink. Main thread.
std::string linkTitle();
// The session's tempo and peers as the main thread saw them last. Any thread.
double linkTempo();
uint32_t linkPeers();

// A cycle of `frames` frames at `serverRate` whose first frame is JACK frame `firstFrame` at
// JACK time `cycleMicros`; the engine's next frame is heard `latencyFrames` (server frames)
// after that frame. Process thread: real-time safe.
void linkCycle(uint32_t firstFrame, uint32_t frames, uint64_t cycleMicros, uint32_t serverRate, uint32_t latencyFrames);
// The session's beat and tempo at the first frame of the last cycle linkCycle saw, as heard;
// false before the first. Process thread (JACK transport's timebase callback): real-time safe.
bool linkCycleBeat(double& beat, double& bpm);
