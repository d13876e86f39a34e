// The MIDI commands that the main thread carries out: those of the fixed mapping that stand for
// a key (transport, mode, Return, Tab, tempo) and MIDI's own Start, Stop and Continue.
#pragma once

#include "audio/midiIn.h"

// Runs `action` as its key would, with the redraw a key press asks for; Start plays from step
// 0 (entering sequencer mode first where needed, and from the start again while playing),
// Stop halts at the step that plays, Continue plays on from the step the sequencer stands at.
// Mutes and volumes, which the audio thread carries out itself, and clock messages do nothing
// here. Main thread.
void runMidiCommand(const MidiAction& action);

// A MIDI clock at midi_in leads while it runs: its tempo, rounded to the whole tempo the record
// holds (held while the clock stays within 0.75 bpm of it, audio/midiClockIn.h), rebuilds the
// loops as a tempo key does; a Song Position Pointer moves the stopped sequencer to its step (8
// sixteenths a step, rounded down), from which Continue plays.
// Told the clock's own tempo, unrounded, on the main thread, half a beat after it starts and once
// a beat while it runs, and 0 once it has stopped for two beats and the instrument's own tempo
// leads again. Null while nothing listens; a Link session's side sets it to pass the tempo on.
extern void (*externalTempo)(double bpm);
