// MIDI input: the reader, the fixed mapping and the commands that act on the audio thread.
// Nothing in this file allocates, locks, logs or waits.
#include "audio/midiIn.h"

#include "song/song.h"

// Data bytes a message with this status carries; -1 for a status that carries none and is not
// passed on (the undefined system bytes).
static int dataBytes(uint8_t status) GARNOVE_NONBLOCKING {
    switch (status & 0xF0) {
    case 0xC0: // program change
    case 0xD0: // channel pressure
        return 1;
    case 0xF0: break;
    default: return 2;
    }
    switch (status) {
    case 0xF1: return 1; // time code quarter frame
    case 0xF2: return 2; // song position pointer
    case 0xF3: return 1; // song select
    case 0xF6: return 0; // tune request
    default: return -1;
    }
}

bool feedMidiByte(MidiParser& p, uint8_t byte, MidiMessage& out) GARNOVE_NONBLOCKING {
    if (byte >= 0xF8) {
        if (byte == 0xF9 || byte == 0xFD) return false;
        out = MidiMessage{byte, 0, 0};
        return true;
    }
    if (byte & 0x80) {
        p.have = 0;
        p.inSysEx = byte == 0xF0;
        if (byte >= 0xF0) {
            // A system status ends running status; 0xF7 only ends a SysEx.
            p.running = 0;
            p.status = 0;
            const int count = dataBytes(byte);
            if (count == 0) {
                out = MidiMessage{byte, 0, 0};
                return true;
            }
            if (count > 0) p.status = byte;
            return false;
        }
        p.status = p.running = byte;
        return false;
    }
    if (p.inSysEx) return false;
    if (p.status == 0) p.status = p.running; // running status after a system message's end
    if (p.status == 0) return false;
    p.data[p.have++] = byte;
    if (p.have < dataBytes(p.status)) return false;
    out = MidiMessage{p.status, p.data[0], static_cast<uint8_t>(p.have > 1 ? p.data[1] : 0)};
    p.have = 0;
    if (p.status >= 0xF0) p.status = 0; // system common messages have no running status
    return true;
}

// The mapping. Notes 36..75 are the 40 tracks, so that a pad controller starting at note 36, as
// most do, plays tracks 1..16 on its pads; the notes below, 28..35, are the drum channel and
// the commands, where the same pads land one octave shift down (24..39). Volumes: control 7
// (channel volume) on channel n is track n's for n 1..16, as a bank of faders on channels
// 1..16 sends it; tracks 17..40 and the drum channel take controllers that MIDI leaves
// undefined (102..119, 20..26), so that no keyboard's pedal, wheel or bank select reaches them
// by chance.
//   kind     first last channel command                     track
const MidiMapRow midiMap[] = {
    {MidiKind::noteOn, 36, 75, 0, MidiCommand::toggleTrack, 0},
    {MidiKind::noteOn, 35, 35, 0, MidiCommand::toggleTrack, drumTrack},
    {MidiKind::noteOn, 34, 34, 0, MidiCommand::startStop, 0},
    {MidiKind::noteOn, 33, 33, 0, MidiCommand::playOrHalt, 0},
    {MidiKind::noteOn, 32, 32, 0, MidiCommand::toggleMode, 0},
    {MidiKind::noteOn, 31, 31, 0, MidiCommand::loadColumn, 0},
    {MidiKind::noteOn, 30, 30, 0, MidiCommand::snapshot, 0},
    {MidiKind::noteOn, 29, 29, 0, MidiCommand::tempoUp, 0},
    {MidiKind::noteOn, 28, 28, 0, MidiCommand::tempoDown, 0},
    {MidiKind::control, 7, 7, 1, MidiCommand::setVolume, 0},
    {MidiKind::control, 7, 7, 2, MidiCommand::setVolume, 1},
    {MidiKind::control, 7, 7, 3, MidiCommand::setVolume, 2},
    {MidiKind::control, 7, 7, 4, MidiCommand::setVolume, 3},
    {MidiKind::control, 7, 7, 5, MidiCommand::setVolume, 4},
    {MidiKind::control, 7, 7, 6, MidiCommand::setVolume, 5},
    {MidiKind::control, 7, 7, 7, MidiCommand::setVolume, 6},
    {MidiKind::control, 7, 7, 8, MidiCommand::setVolume, 7},
    {MidiKind::control, 7, 7, 9, MidiCommand::setVolume, 8},
    {MidiKind::control, 7, 7, 10, MidiCommand::setVolume, 9},
    {MidiKind::control, 7, 7, 11, MidiCommand::setVolume, 10},
    {MidiKind::control, 7, 7, 12, MidiCommand::setVolume, 11},
    {MidiKind::control, 7, 7, 13, MidiCommand::setVolume, 12},
    {MidiKind::control, 7, 7, 14, MidiCommand::setVolume, 13},
    {MidiKind::control, 7, 7, 15, MidiCommand::setVolume, 14},
    {MidiKind::control, 7, 7, 16, MidiCommand::setVolume, 15},
    {MidiKind::control, 102, 119, 0, MidiCommand::setVolume, 16},
    {MidiKind::control, 20, 25, 0, MidiCommand::setVolume, 34},
    {MidiKind::control, 26, 26, 0, MidiCommand::setVolume, drumTrack},
};
const int midiMapSize = static_cast<int>(sizeof midiMap / sizeof midiMap[0]);

static MidiAction systemAction(uint8_t status, int data) GARNOVE_NONBLOCKING {
    switch (status) {
    case 0xF8: return {MidiCommand::clock, 0, 0};
    case 0xFA: return {MidiCommand::start, 0, 0};
    case 0xFB: return {MidiCommand::resume, 0, 0};
    case 0xFC: return {MidiCommand::stop, 0, 0};
    case 0xF2: return {MidiCommand::songPosition, 0, data};
    default: return {};
    }
}

MidiAction mapMidi(const MidiMessage& m) GARNOVE_NONBLOCKING {
    if (m.status >= 0xF0) return systemAction(m.status, m.data1 | m.data2 << 7);
    const int type = m.status & 0xF0;
    const int channel = (m.status & 0x0F) + 1;
    MidiKind kind;
    if (type == 0x90 && m.data2 != 0) kind = MidiKind::noteOn;
    else if (type == 0xB0) kind = MidiKind::control;
    else return {}; // note-offs (and velocity-0 note-ons) and every other channel message
    for (int i = 0; i < midiMapSize; ++i) {
        const MidiMapRow& row = midiMap[i];
        if (row.kind != kind || m.data1 < row.first || m.data1 > row.last) continue;
        if (row.channel != 0 && row.channel != channel) continue;
        return {row.command, row.track + (m.data1 - row.first), kind == MidiKind::control ? midiVolume(m.data2) : 0};
    }
    return {};
}

bool actsOnAudioThread(MidiCommand command) GARNOVE_NONBLOCKING {
    return command == MidiCommand::toggleTrack || command == MidiCommand::setVolume;
}

void applyOnAudioThread(const MidiAction& action) GARNOVE_NONBLOCKING {
    if (action.track < 0 || action.track > drumTrack) return;
    if (action.command == MidiCommand::setVolume) {
        setTrackVolume(action.track, action.value);
    } else if (action.command == MidiCommand::toggleTrack) {
        // A compare-and-swap, so that a toggle is never lost to a key's store between the read
        // and the write on this side.
        uint8_t& on = song.tracks[action.track].on;
        uint8_t seen = __atomic_load_n(&on, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(&on, &seen, static_cast<uint8_t>(seen ? 0 : 1), true, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED)) {}
    }
}
