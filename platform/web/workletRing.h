// The browser's sound on an isolated page: a ring in the program's shared memory that a thread
// of its own keeps filled from the engine, and that the page's AudioWorklet (web/worklet.js)
// plays. The page's main thread (drawing, loads, tempo renders) never stands in the way.
//
// The contract, quantum by quantum:
// - Main thread: SDL_OpenAudio (platform/web/sdlAudio.cpp) hands the ring to the page, which
//   posts the memory and the ring's address to the worklet, and starts the fill thread once;
//   SDL_PauseAudio sets ringPlays. SDL_LockAudio takes the audio lock from the fill thread: it
//   waits while the fill thread renders one block (ringBlockFrames of the engine, well under a
//   millisecond), because the page's main thread cannot sleep; its holds are a few stores and
//   copies.
// - Fill thread (a Web Worker on the same memory): keeps the ring ringTarget frames ahead of the
//   worklet, block by block. Each block takes the audio lock without waiting; when the main
//   thread holds it the block is left for ringHeldWaitMs, the ring's lead
//   covering the gap; a round so left is counted. Between rounds it sleeps until the worklet
//   takes a quantum, ringWaitMs at most. The lead follows the audio thread
//   (platform/web/ringLead.h): more after an underrun, back after a calm spell, never below a
//   block over the largest burst of quanta the audio thread was seen to run at once.
//   The lead is a guess that nothing changes: after a key or a release of the audio lock the
//   fill thread takes back what the worklet has not started to play and renders it again from
//   the engine as it is then (platform/web/ringTakeBack.h), so a key acts within a block or two.
// - Worklet (the browser's audio thread): each 128-frame quantum plays the next frames, counts an
//   underrun when too few are there while the engine runs, and wakes the fill thread. It reads
//   the written count once a quantum and stores its read position after copying the frames, the
//   order the take-back's stop relies on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <SDL.h>

#include "platform/web/ringLead.h"

constexpr double ringHeldWaitMs = 0.5;  // the sleep after a round that found the lock held
constexpr uint32_t ringLogEntries = 64; // underruns whose place in the output is logged

// The ring as web/worklet.js reads it: Int32 fields, the underrun log, then the frames. Counts
// wrap at 2^32. Writers: written, running, target, floor, heldRounds and the take-back counts the
// fill thread; read,
// underruns, played and logged the worklet (and the log).
enum RingField : int {
    ringWritten,
    ringRead,
    ringUnderruns,
    ringRunning,
    ringPlayed,
    ringLogged,
    ringTarget,       // frames the fill thread keeps ahead now
    ringFloor,        // the least it comes back to: a block over the largest burst seen
    ringHeldRounds,   // rounds that found the audio lock held
    ringTakeBacks,    // take-backs that had frames to render again
    ringCutTakeBacks, // of them, those that a measure end kept from the first free block
    ringFields
};
constexpr int ringHeadFields = 16; // room for more
struct WorkletRing {
    std::atomic<int32_t> head[ringHeadFields];
    int32_t log[2 * ringLogEntries]; // pairs: the output frame where a silence began, its frames
    int16_t frames[2 * ringCapacity];
};
static_assert(ringFields <= ringHeadFields);
static_assert(sizeof(std::atomic<int32_t>) == 4 && alignof(std::atomic<int32_t>) == 4);
static_assert(offsetof(WorkletRing, log) == 64 && offsetof(WorkletRing, frames) == 64 + 8 * ringLogEntries);

// The one ring. Any thread.
WorkletRing* workletRing();
// Starts the fill thread, once; later calls only change the callback it runs. False when no
// thread could be started. Main thread.
bool startRingFill(const SDL_AudioSpec& spec);
// Whether the engine plays (SDL_PauseAudio). Main thread.
void setRingPlays(bool plays);
// The main thread changed what plays without the audio lock (a key handled): the frames the ring
// holds ahead are taken back and rendered again. Releasing the lock counts as such a change by
// itself. Main thread; nothing in the build without threads.
void ringSoundChanged();
