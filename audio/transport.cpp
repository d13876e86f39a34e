// Transport commands. Every write of seqMode comes before the lock is taken.
#include "audio/transport.h"

#include <SDL.h>

#include "audio/playback.h"
#include "song/song.h"

// Rewind and halt publish the stopped state under the lock and premix after it. Once the lock
// is released the callback cannot read mainLoop: a stopped sequencer returns at once, and
// performance mode never reads it; only startAtStep, on this thread, lets it play again, and it
// premixes first. The lock also hands over a premix the callback may have been writing (a mode
// switch lands between its chunks), so the premix here never meets one on the audio thread.
std::atomic<uint32_t> transportJumps{0};

static void stop(bool rewind) {
    SDL_LockAudio();
    transportJumps.fetch_add(1, std::memory_order_relaxed);
    playing.store(false, std::memory_order_relaxed);
    loopPos.store(0, std::memory_order_relaxed);
    if (rewind) totalMeasure.store(0, std::memory_order_relaxed);
    SDL_UnlockAudio();
    remixLoops();
}

void rewindTransport() { stop(true); }

// The copy is premixed outside the lock. Meanwhile the callback reads no mainLoop: the measure
// that plays is the copied one or a newer one the callback took, both mixed from their sources.
// A newer one found afterwards may also use the buffer about to be written: then again.
void settlePlayingMeasure() {
    for (;;) {
        SDL_LockAudio();
        MeasureSources sources = playingMeasure;
        const uint32_t taken = measuresTaken;
        const uint32_t length = mainLoopLen.load(std::memory_order_relaxed);
        SDL_UnlockAudio();
        if (sources.premixed) return;
        premixSources(sources, length);
        SDL_LockAudio();
        const bool same = measuresTaken == taken;
        if (same) playingMeasure.premixed = true;
        SDL_UnlockAudio();
        if (same) return;
    }
}

void haltTransport() { stop(false); }

std::atomic<uint32_t> sequencerStarts{0};

void startAtStep(uint32_t step) {
    transportJumps.fetch_add(1, std::memory_order_relaxed);
    sequencerStarts.fetch_add(1, std::memory_order_relaxed);
    totalMeasure.store(step, std::memory_order_relaxed);
    loopPos.store(0, std::memory_order_relaxed);
    remixLoops();
    playing.store(true, std::memory_order_release);
}

static void enterSequencerStopped() {
    seqMode.store(true, std::memory_order_release);
    rewindTransport();
}

void startStopSequencer() {
    if (!seqMode.load(std::memory_order_relaxed)) enterSequencerStopped();
    else if (playing.load(std::memory_order_relaxed)) rewindTransport();
    else startAtStep(0);
}

void playFromCursorOrHalt(std::optional<uint32_t> step) {
    if (!seqMode.load(std::memory_order_relaxed)) enterSequencerStopped();
    if (playing.load(std::memory_order_relaxed)) haltTransport();
    else startAtStep(step.value_or(0));
}

void toggleMode() {
    seqMode.store(!seqMode.load(std::memory_order_relaxed), std::memory_order_release);
    rewindTransport();
}

void loadPatternColumn(std::optional<uint32_t> step) {
    if (step)
        for (int t = 0; t <= drumTrack; ++t) setTrackOn(t, patternStep(t, patternIndex(*step)) != 0);
    seqMode.store(false, std::memory_order_release);
    rewindTransport();
}

void snapshotPatternColumn(std::optional<uint32_t> step) {
    if (!step) return;
    for (int t = 0; t <= drumTrack; ++t) setPatternStep(t, patternIndex(*step), trackOn(t) ? 1 : 0);
}
