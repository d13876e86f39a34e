// The state right after start-up.
#include "audio/startState.h"

#include "audio/playback.h"
#include "audio/tempo.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

void resetSongAndEngine() {
    // Sequencer mode first: the callback then leaves everything alone.
    seqMode.store(true, std::memory_order_relaxed);
    playing.store(false, std::memory_order_relaxed);
    startUpRecord(song);
    currentFile[0] = '\0';
    finishTempoChange(-1); // its renders read the slots
    emptySlots();
    loopPos.store(0, std::memory_order_relaxed);
    totalMeasure.store(0, std::memory_order_relaxed);
    measure.store(startMeasure, std::memory_order_relaxed);
}

void resetToStartUp() {
    resetSongAndEngine();
    changeTempo(startTempo);
}
