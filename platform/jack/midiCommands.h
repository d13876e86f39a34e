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
