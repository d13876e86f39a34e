// Sample loads that never hold up the main thread: a slot's WAV is read and converted on a
// thread of its own, and the main thread swaps the result into the slot once it is ready. The
// audio thread is not involved: it plays rendered loops, never the slots. Where the platform
// has no threads (the browser build), a load runs to its end on the main thread instead.
#pragma once

#include <cstdint>

#include "song/song.h"

// How long the command that starts a load waits for it before it lets the main loop go on: a
// short file is then in its slot when the command returns, as if loaded in place.
constexpr uint32_t loadWaitMs = 50;

// Starts loading the WAV named by song.sampleNames[slot] into the slot, replacing a load that
// is still running for it (which is stopped and whose result is dropped). Waits up to
// `waitMs` for the load and swaps it in when it is done by then. Main thread.
void startSampleLoad(int slot, uint32_t waitMs);

// Swaps every load that has finished into its slot: its data on success (the old data
// released), the slot's name set to "!error!" on failure, as loadSample marks it. Returns true
// when any slot changed, so that the screen is drawn again. Main thread; cheap when no load runs.
bool finishSampleLoads();

// Whether a load for `slot` is still running (or done but not yet swapped in). Main thread.
bool sampleLoadPending(int slot);

// Waits for the load of `slot` and swaps it in; nothing when none runs. Main thread.
void waitForSampleLoad(int slot);

// A song load's samples: the four WAVs named by `record`'s sample names, read side by side on
// threads of their own and held aside until all four have ended, so that the song switches
// over whole. Drops every load that runs (F-key loads, and an earlier song's). Main thread.
void startSongSamples(const Song& record);
// Whether a song's samples are being loaded, or are loaded and not yet taken. Main thread.
bool songSamplesPending();
// Whether all four have ended (joining the threads that have). Main thread; cheap.
bool songSamplesReady();
// Waits up to `waitMs` for all four to end. Main thread.
void waitForSongSamples(uint32_t waitMs);
// Puts the four into their slots once songSamplesReady: each loaded sample replaces its slot's
// data; a slot whose sample did not load keeps its data and gets an empty name in `record`.
// Main thread.
void takeSongSamples(Song& record);

// Stops every running load (a song's too) and drops its result, without waiting for it: a
// song load refills the slots itself. Main thread.
void dropSampleLoads();

// Drops every load and waits for their threads to end, as the program ends (a load stops within
// one block of decoding; SDL's own reader, for 8- and 16-bit files, reads its file whole
// first). Main thread.
void stopSampleLoads();
