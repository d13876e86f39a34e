// Transport commands. Every write of seqMode comes before the lock is taken.
#include "audio/transport.h"

#include <SDL.h>

#include "audio/playback.h"
#include "song/song.h"

void rewindTransport() {
    SDL_LockAudio();
    playing.store(false, std::memory_order_relaxed);
    loopPos.store(0, std::memory_order_relaxed);
    totalMeasure.store(0, std::memory_order_relaxed);
    remixLoops();
    SDL_UnlockAudio();
}

void haltTransport() {
    SDL_LockAudio();
    playing.store(false, std::memory_order_relaxed);
    loopPos.store(0, std::memory_order_relaxed);
    remixLoops();
    SDL_UnlockAudio();
}

void startAtStep(uint32_t step) {
    totalMeasure.store(step, std::memory_order_relaxed);
    loopPos.store(0, std::memory_order_relaxed);
    remixLoops();
    playing.store(true, std::memory_order_release);
}

static void enterSequencerStopped() {
    seqMode.store(true, std::memory_order_relaxed);
    rewindTransport();
}

void startStopSequencer() {
    if (!seqMode.load(std::memory_order_relaxed))
        enterSequencerStopped();
    else if (playing.load(std::memory_order_relaxed))
        rewindTransport();
    else
        startAtStep(0);
}

void playFromCursorOrHalt(std::optional<uint32_t> step) {
    if (!seqMode.load(std::memory_order_relaxed)) enterSequencerStopped();
    if (playing.load(std::memory_order_relaxed))
        haltTransport();
    else
        startAtStep(step.value_or(0));
}

void toggleMode() {
    seqMode.store(!seqMode.load(std::memory_order_relaxed), std::memory_order_relaxed);
    rewindTransport();
}

void loadPatternColumn(std::optional<uint32_t> step) {
    if (step)
        for (int t = 0; t <= drumTrack; ++t) setTrackOn(t, patternStep(t, patternIndex(*step)) != 0);
    seqMode.store(false, std::memory_order_relaxed);
    rewindTransport();
}

void snapshotPatternColumn(std::optional<uint32_t> step) {
    if (!step) return;
    for (int t = 0; t <= drumTrack; ++t) setPatternStep(t, patternIndex(*step), trackOn(t) ? 1 : 0);
}
