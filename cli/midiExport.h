// garnove-song midi: the arrangement of a range of steps as a Standard MIDI File (format 1),
// written with libsmf. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cli/songTool.h"

constexpr int midiTicksPerBeat = 480;                     // pulses a quarter note
constexpr int midiTicksPerMeasure = 2 * midiTicksPerBeat; // a measure: one bar of 2/4
constexpr int midiDrumChannel = 9;                        // channel 10, counted from 0
constexpr int midiDrumNote = 36;                          // the General MIDI bass drum
constexpr int midiFirstSlotNote = 60;                     // slot 1 plays middle C, slot 2 C#...

extern const std::string midiUsage;

// The note velocity, 1..127, of a track at `volume` 1..255. Any thread.
int midiVelocity(int volume);

// Runs `garnove-song midi SONG.lll OUT.mid` with its range options. Main thread.
int runMidi(const Arguments& args);
