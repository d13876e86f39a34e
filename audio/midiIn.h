// MIDI input: a reader that turns a stream of MIDI bytes into whole messages, the instrument's
// fixed mapping of messages onto its commands, and the part of those commands that acts on the
// audio thread. Everything here is real-time safe: nothing allocates, locks, logs or waits.
#pragma once

#include <cstdint>

#include "audio/playback.h" // GARNOVE_NONBLOCKING

// One whole message. For a channel message `status` holds the channel in its low four bits;
// system messages keep their own status byte (0xF1..0xFF). Unused data bytes are 0.
struct MidiMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// The reader's state between bytes, so that a message may come in pieces and running status
// reaches across events.
struct MidiParser {
    uint8_t status = 0;  // the message being read, or 0 (no status yet, or after a SysEx)
    uint8_t running = 0; // the channel status that data bytes without a status byte continue
    uint8_t data[2] = {0, 0};
    uint8_t have = 0;     // data bytes of the current message read so far
    bool inSysEx = false; // between 0xF0 and its end: every data byte is skipped
};

// Reads one byte. True when it completes a message, which is then in `out`. The rules:
// real-time bytes (0xF8..0xFF) are whole messages wherever they fall, even inside another
// message or a SysEx, and leave the message being read as it was; a SysEx (0xF0 to 0xF7, or to
// the next status byte) is skipped; a channel status is remembered (running status) until a
// system status other than a real-time byte replaces it; data bytes with no status before them
// are dropped; the undefined 0xF4, 0xF5, 0xF9 and 0xFD end what was being read and are not
// passed on. Audio thread (or any single thread).
bool feedMidiByte(MidiParser& parser, uint8_t byte, MidiMessage& out) GARNOVE_NONBLOCKING;

// What a message does to the instrument.
enum class MidiCommand : uint8_t {
    none,         // ignored
    toggleTrack,  // flip `on` of `track` (a mute key; the drum channel's k)
    setVolume,    // `track`'s volume becomes `value`
    startStop,    // space
    playOrHalt,   // backquote
    toggleMode,   // m
    loadColumn,   // Return
    snapshot,     // Tab
    tempoDown,    // minus
    tempoUp,      // equals
    start,        // MIDI Start: the sequencer plays from step 0
    stop,         // MIDI Stop: the sequencer halts at the step that plays
    resume,       // MIDI Continue: the sequencer plays on from the step it halted at
    clock,        // a MIDI clock tick (0xF8)
    songPosition, // a Song Position Pointer; `value` counts sixteenth notes
    clockTempo,   // the tempo of a MIDI clock at midi_in: `value` in thousandths of a bpm; 0, it stopped
};

struct MidiAction {
    MidiCommand command = MidiCommand::none;
    int track = 0;
    int value = 0;
};

// A control change's value 0..127 as a track volume: twice the value, 0..254, so that 64 is
// unity (128).
constexpr int midiVolume(int controllerValue) { return 2 * controllerValue; }

// The fixed mapping, the same on every channel except where a row names one. Rows are looked
// at in order; a message that no row matches does nothing.
enum class MidiKind : uint8_t { noteOn, control };
struct MidiMapRow {
    MidiKind kind;
    uint8_t first, last; // the note or controller numbers the row covers
    uint8_t channel;     // 1..16 only that channel; 0 every channel
    MidiCommand command;
    int track; // the track of `first`; `first` + k reaches `track` + k
};
extern const MidiMapRow midiMap[];
extern const int midiMapSize;

// The action of one message, by midiMap and the system messages' own meanings (Start, Stop,
// Continue, clock, Song Position Pointer). A note-on with velocity 0 is a note-off and does
// nothing. Any thread.
MidiAction mapMidi(const MidiMessage& message) GARNOVE_NONBLOCKING;

// Whether the action is carried out on the audio thread, at its frame (mutes and volumes: a
// store each), or needs the main thread, as a key does (transport, tempo, mode). Any thread.
bool actsOnAudioThread(MidiCommand command) GARNOVE_NONBLOCKING;
// Carries out an action for which actsOnAudioThread holds. Audio thread: real-time safe.
void applyOnAudioThread(const MidiAction& action) GARNOVE_NONBLOCKING;
