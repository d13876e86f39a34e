// The MIDI commands of the main thread.
#include "platform/jack/midiCommands.h"

#include <algorithm>

#include <SDL.h>

#include "audio/midiClock.h"
#include "audio/midiClockIn.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "platform/passEnd.h"

// The key each key-like command stands for.
struct MidiKey {
    MidiCommand command;
    SDLKey key;
};
static constexpr MidiKey midiKeys[] = {
    {MidiCommand::startStop, SDLK_SPACE}, {MidiCommand::playOrHalt, SDLK_BACKQUOTE},
    {MidiCommand::toggleMode, SDLK_m},    {MidiCommand::loadColumn, SDLK_RETURN},
    {MidiCommand::snapshot, SDLK_TAB},    {MidiCommand::tempoDown, SDLK_MINUS},
    {MidiCommand::tempoUp, SDLK_EQUALS},
};

void (*externalTempo)(double) = nullptr;

// The record follows a leading clock's tempo in whole steps, as the tempo keys move it.
static void followClockTempo(double bpm) {
    // A bpm of 0 means the clock has stopped, so song.tempo keeps the last value it was given.
    if (bpm > 0) {
        const int tempo = std::clamp(wholeClockTempo(bpm, song.tempo), minTempo, maxTempo);
        // song.tempo moves only once changeTempo succeeds; after a failure the two still differ,
        // so the next clock tempo tries again.
        if (tempo != song.tempo && changeTempo(tempo)) song.tempo = tempo;
    }
    if (externalTempo) externalTempo(bpm);
}

// Sequencer mode, stopped at the step it stands at (step 0 coming from performance mode).
static void sequencerStopped() {
    if (!seqMode.load(std::memory_order_relaxed)) startStopSequencer();
    else if (playing.load(std::memory_order_relaxed)) haltTransport();
}

void runMidiCommand(const MidiAction& action) {
    for (const MidiKey& row : midiKeys) {
        if (row.command != action.command) continue;
        // Commands in the table end here, before the switch and its redraw request; without a
        // pressKey handler they are dropped.
        if (pressKey) pressKey(row.key);
        return;
    }
    switch (action.command) {
    case MidiCommand::start:
        sequencerStopped();
        startAtStep(0);
        break;
    case MidiCommand::stop:
        if (seqMode.load(std::memory_order_relaxed) && playing.load(std::memory_order_relaxed)) haltTransport();
        break;
    case MidiCommand::resume:
        // Unlike Start, Continue leaves a playing sequencer running where it is.
        if (seqMode.load(std::memory_order_relaxed) && playing.load(std::memory_order_relaxed)) break;
        sequencerStopped();
        // Read after sequencerStopped, because coming from performance mode changes the step.
        startAtStep(totalMeasure.load(std::memory_order_relaxed));
        break;
    // The value carries thousandths of a bpm: 120500 gives 120.5.
    case MidiCommand::clockTempo: followClockTempo(action.value / 1000.0); break;
    case MidiCommand::songPosition:
        // Returns rather than breaks, so an ignored position asks for no redraw.
        if (!seqMode.load(std::memory_order_relaxed) || playing.load(std::memory_order_relaxed)) return;
        // Integer division drops the remainder: at 8 sixteenths a step, position 20 lands on step
        // 2.
        totalMeasure.store(static_cast<uint32_t>(action.value) / sixteenthsPerMeasure, std::memory_order_relaxed);
        break;
    default: return;
    }
    redraw.store(true, std::memory_order_relaxed);
}
