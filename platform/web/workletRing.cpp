// The fill thread and the audio lock of the isolated page's sound (platform/web/workletRing.h).
// Only the build with threads has them; the other plays through emscripten's SDL.
//
// The fill thread's rounds are the real-time path of this file: fillRound, enterEngine and
// leaveEngine allocate nothing, log nothing and never wait for the main thread (a held lock
// leaves the block for the next round). The thread sleeps only between rounds.
#include "platform/web/workletRing.h"

#ifdef __EMSCRIPTEN_PTHREADS__

#include <cstring>

#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>

#include "audio/playback.h"
#include "platform/web/ringTakeBack.h"

namespace {

alignas(16) WorkletRing ring;

// What the fill thread runs: set by the main thread before the thread starts, and again only
// while the engine is paused and the lock is held (a restart), so the thread reads it under it.
SDL_AudioSpec engineSpec;
std::atomic<bool> ringPlays{false}; // main thread writes (release), fill thread reads (acquire)
// Counts the main thread's changes to what plays: a key handled, the audio lock released. Main
// thread writes (release; under the lock, before it is released), fill thread reads (acquire).
std::atomic<uint32_t> soundChanges{0};
bool started = false; // main thread

// The audio lock: 0 free, 1 the fill thread renders a block, 2 the main thread holds it.
enum : int { lockFree, fillHolds, mainHolds };
std::atomic<int> engineOwner{lockFree};
int mainDepth = 0; // main thread: SDL_LockAudio nests

bool enterEngine() {
    int expected = lockFree;
    return engineOwner.compare_exchange_strong(expected, fillHolds, std::memory_order_acquire,
                                               std::memory_order_relaxed);
}
void leaveEngine() { engineOwner.store(lockFree, std::memory_order_release); }

int32_t ahead(int32_t written, int32_t read) {
    return static_cast<int32_t>(static_cast<uint32_t>(written) - static_cast<uint32_t>(read));
}

// The fill thread's own state.
struct Filler {
    RingLead lead;
    RingHistory history;
    uint32_t changesSeen = 0;
    int32_t lastRead = 0;
    int16_t block[2 * ringBlockFrames];
};

void adaptTarget(Filler& f, int32_t read, double now) {
    followAudioThread(f.lead, ahead(read, f.lastRead), ring.head[ringUnderruns].load(std::memory_order_relaxed), now);
    f.lastRead = read;
    ring.head[ringTarget].store(static_cast<int32_t>(f.lead.target), std::memory_order_relaxed);
    ring.head[ringFloor].store(static_cast<int32_t>(f.lead.floor), std::memory_order_relaxed);
}

// What the engine's callback moves, and its mode. With the engine held.
EnginePlace enginePlace() {
    return {loopPos.load(std::memory_order_relaxed), measure.load(std::memory_order_relaxed),
            totalMeasure.load(std::memory_order_relaxed), seqMode.load(std::memory_order_relaxed)};
}

// With the engine held: after a change on the main thread, the frames ahead of the worklet are
// taken back from the first block it cannot be reading (platform/web/ringTakeBack.h), and the
// engine put back where it stood before that block, for the round to render them again.
void takeBackAfterChange(Filler& f) {
    const uint32_t changes = soundChanges.load(std::memory_order_acquire);
    if (changes == f.changesSeen) return;
    f.changesSeen = changes;
    const int32_t written = ring.head[ringWritten].load(std::memory_order_relaxed);
    const int32_t stop = stopWorkletAhead(ring.head[ringWritten], ring.head[ringRead]);
    const EnginePlace now = enginePlace();
    const TakeBack back = takeBackFrom(f.history, stop, written, now);
    ring.head[ringWritten].store(back.from, std::memory_order_seq_cst); // up to it the guess plays on
    if (back.from == written) return;
    ring.head[ringTakeBacks].fetch_add(1, std::memory_order_relaxed);
    if (back.from != stop) ring.head[ringCutTakeBacks].fetch_add(1, std::memory_order_relaxed);
    // A start at a step stores the position and the step without the lock, while the sequencer
    // is stopped: what it stored meanwhile stands.
    uint32_t pos = now.loopPos;
    loopPos.compare_exchange_strong(pos, back.place.loopPos, std::memory_order_relaxed);
    int32_t counter = now.measure;
    measure.compare_exchange_strong(counter, back.place.measure, std::memory_order_relaxed);
    uint32_t step = now.totalMeasure;
    totalMeasure.compare_exchange_strong(step, back.place.totalMeasure, std::memory_order_relaxed);
    f.history.last = enginePlace();
}

// Takes the engine for a block (or a take-back). False when the main thread holds it.
bool enterFresh(Filler& f) {
    if (!enterEngine()) return false;
    takeBackAfterChange(f);
    return true;
}

// Tops the ring up to the target. False when the main thread held the lock: the rest waits.
bool fillRound(Filler& f) {
    const int32_t read = ring.head[ringRead].load(std::memory_order_acquire);
    if (soundChanges.load(std::memory_order_acquire) != f.changesSeen) {
        if (!enterFresh(f)) return false;
        leaveEngine();
    }
    int32_t at = ring.head[ringWritten].load(std::memory_order_relaxed);
    while (ahead(at, read) < static_cast<int32_t>(f.lead.target)) {
        if (!ringPlays.load(std::memory_order_acquire)) {
            ring.head[ringRunning].store(0, std::memory_order_release); // paused: no underrun
            return true;
        }
        if (!enterFresh(f)) return false;
        at = ring.head[ringWritten].load(std::memory_order_relaxed); // a take-back moves it back
        const EnginePlace before = enginePlace();
        std::memset(f.block, 0, sizeof f.block); // signed 16-bit silence, as SDL hands the callback
        engineSpec.callback(engineSpec.userdata, reinterpret_cast<Uint8*>(f.block), sizeof f.block);
        noteBlock(f.history, at, before, enginePlace());
        leaveEngine();
        for (uint32_t i = 0; i < ringBlockFrames; ++i) {
            const uint32_t to = ((static_cast<uint32_t>(at) + i) & (ringCapacity - 1)) * 2;
            ring.frames[to] = f.block[2 * i];
            ring.frames[to + 1] = f.block[2 * i + 1];
        }
        at = static_cast<int32_t>(static_cast<uint32_t>(at) + ringBlockFrames);
        ring.head[ringWritten].store(at, std::memory_order_release);
        ring.head[ringRunning].store(1, std::memory_order_release);
    }
    return true;
}

void* fillThread(void*) {
    static Filler filler;
    filler.lead.calmSince = emscripten_get_now();
    filler.lastRead = ring.head[ringRead].load(std::memory_order_acquire);
    for (;;) {
        const int32_t read = ring.head[ringRead].load(std::memory_order_acquire);
        adaptTarget(filler, read, emscripten_get_now());
        const bool done = fillRound(filler);
        if (!done) ring.head[ringHeldRounds].fetch_add(1, std::memory_order_relaxed);
        // Until the worklet takes its next quantum (it wakes this thread), or, with the lock
        // held, a moment.
        emscripten_futex_wait(&ring.head[ringRead], static_cast<uint32_t>(read), done ? ringWaitMs : ringHeldWaitMs);
    }
    return nullptr;
}

} // namespace

WorkletRing* workletRing() { return &ring; }

bool startRingFill(const SDL_AudioSpec& spec) {
    SDL_LockAudio();
    engineSpec = spec;
    SDL_UnlockAudio();
    if (started) return true;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, fillThread, nullptr) != 0) return false;
    pthread_detach(thread);
    started = true;
    return true;
}

void setRingPlays(bool plays) { ringPlays.store(plays, std::memory_order_release); }

void ringSoundChanged() {
    soundChanges.fetch_add(1, std::memory_order_release);
    emscripten_futex_wake(&ring.head[ringRead], 1);
}

extern "C" {

// The page's main thread cannot sleep: it waits out the block the fill thread renders.
void SDL_LockAudio() {
    if (mainDepth++ > 0) return;
    int expected = lockFree;
    while (
        !engineOwner.compare_exchange_weak(expected, mainHolds, std::memory_order_acquire, std::memory_order_relaxed))
        expected = lockFree;
}

// An unlock without a lock leaves it as it is, as SDL's mutex does.
void SDL_UnlockAudio() {
    if (mainDepth == 0) return;
    if (--mainDepth > 0) return;
    // Counted while still held: the filling thread's next hold of the engine sees the change
    // before it renders another block.
    soundChanges.fetch_add(1, std::memory_order_release);
    engineOwner.store(lockFree, std::memory_order_release);
    emscripten_futex_wake(&ring.head[ringRead], 1);
}

} // extern "C"

#else

void ringSoundChanged() {}

#endif
