// MIDI input: the reader over byte streams (running status, SysEx, real-time bytes inside other
// messages), the fixed mapping as one table of messages and their actions, what the audio
// thread does with them, and the ring that carries the rest to the main thread.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/eventRing.h"
#include "audio/midiIn.h"
#include "song/song.h"

namespace {

// Turns a byte stream into its list of messages. One parser lives through the whole call, so
// running status and half-read messages carry over from byte to byte; a new call starts with a
// fresh parser.
std::vector<MidiMessage> readAll(const std::vector<uint8_t>& bytes) {
    MidiParser parser;
    std::vector<MidiMessage> out;
    for (uint8_t b : bytes) {
        // Made anew for each byte, so what has been gathered so far can only live in the parser.
        // In 90 24 F8 64 the third byte completes the clock and the fourth still completes 90 24
        // 64.
        MidiMessage m;
        if (feedMidiByte(parser, b, m)) out.push_back(m);
    }
    return out;
}

// Writes the messages as text, so one comparison checks their number, order and bytes, and a
// failure prints them readably. All three bytes are shown even for shorter messages: C0 05 must
// come out as C0 05 00, so the reader has to leave unused data bytes at zero.
std::string shown(const std::vector<MidiMessage>& messages) {
    std::string s;
    // Three byte values of two hex digits, two spaces and the bar make 9 characters, 10 with the
    // terminating zero.
    char cell[16];
    for (const MidiMessage& m : messages) {
        std::snprintf(cell, sizeof cell, "%02X %02X %02X|", m.status, m.data1, m.data2);
        s += cell;
    }
    return s;
}

} // namespace

TEST(MidiReader, ReadsEveryKindOfStream) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    // The rows pin down what a status byte does to running status: a channel status (80 to EF)
    // sets it, F0 to F7 end it, and F8 and above leave it and any half-read message untouched.
    // Data bytes that arrive with no status in force are discarded.
    const Row rows[] = {
        {"a note-on", {0x90, 0x24, 0x64}, "90 24 64|"},
        {"running status", {0x91, 0x24, 0x64, 0x25, 0x00, 0x26, 0x01}, "91 24 64|91 25 00|91 26 01|"},
        {"a clock inside a note", {0x90, 0x24, 0xF8, 0x64}, "F8 00 00|90 24 64|"},
        {"a clock before the data", {0x90, 0xF8, 0x24, 0x64}, "F8 00 00|90 24 64|"},
        {"Start inside running status", {0x90, 0x24, 0x64, 0xFA, 0x25, 0x64}, "90 24 64|FA 00 00|90 25 64|"},
        {"a SysEx skipped", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 0x24, 0x64}, "90 24 64|"},
        {"a SysEx ends running status", {0x90, 0x24, 0x64, 0xF0, 0x01, 0xF7, 0x25, 0x64}, "90 24 64|"},
        {"a SysEx ended by a status byte", {0xF0, 0x01, 0x02, 0x90, 0x24, 0x64}, "90 24 64|"},
        {"a real-time byte inside a SysEx", {0xF0, 0x01, 0xFC, 0x02, 0xF7}, "FC 00 00|"},
        {"data before any status", {0x24, 0x64, 0x90, 0x24, 0x64}, "90 24 64|"},
        {"one data byte: program change", {0xC0, 0x05, 0x06}, "C0 05 00|C0 06 00|"},
        {"one data byte: channel pressure", {0xD3, 0x40}, "D3 40 00|"},
        {"song position, then stray data", {0xF2, 0x10, 0x02, 0x05, 0x06}, "F2 10 02|"},
        {"song position ends running status", {0x90, 0x24, 0x64, 0xF2, 0x00, 0x00, 0x25, 0x64}, "90 24 64|F2 00 00|"},
        {"a status cuts a message short", {0x90, 0x24, 0xB0, 0x07, 0x40}, "B0 07 40|"},
        {"undefined system bytes", {0x90, 0x24, 0xF4, 0x64, 0xF9, 0xFD, 0xF5}, ""},
        {"tune request", {0xF6}, "F6 00 00|"},
        {"a lone end of SysEx", {0xF7, 0x24, 0x64}, ""},
        {"Stop, Continue, clock", {0xFC, 0xFB, 0xF8}, "FC 00 00|FB 00 00|F8 00 00|"},
    };
    // Each row gets its own parser through readAll, so a status left over from one row can't make
    // the next one pass.
    for (const Row& row : rows) EXPECT_EQ(shown(readAll(row.bytes)), row.expected) << row.name;
}

TEST(MidiMapping, EveryMessageAndWhatItDoes) {
    using C = MidiCommand;
    // The message holds status, first and second data byte; track counts from 0, while the row
    // names count from 1.
    struct Row {
        const char* name;
        MidiMessage message;
        MidiCommand command;
        int track, value;
    };
    // Tracks follow from the distance to the start of a range: note 51 gives 51 - 36 = 15, control
    // 119 gives 16 + 119 - 102 = 33. Volumes are the data byte doubled, so 64 gives 128 (unity)
    // and 127 gives 254. A song position has its low seven bits first: 1 + 1 * 128 = 129.
    const Row rows[] = {
        {"note 36: track 1", {0x90, 36, 127}, C::toggleTrack, 0, 0},
        {"note 51 on channel 10: track 16", {0x99, 51, 1}, C::toggleTrack, 15, 0},
        {"note 75 on channel 16: track 40", {0x9F, 75, 64}, C::toggleTrack, 39, 0},
        {"note 76: nothing", {0x90, 76, 64}, C::none, 0, 0},
        {"note 35: drum channel", {0x90, 35, 64}, C::toggleTrack, drumTrack, 0},
        {"note 34: space", {0x90, 34, 64}, C::startStop, 0, 0},
        {"note 33: backquote", {0x90, 33, 64}, C::playOrHalt, 0, 0},
        {"note 32: m", {0x90, 32, 64}, C::toggleMode, 0, 0},
        {"note 31: Return", {0x90, 31, 64}, C::loadColumn, 0, 0},
        {"note 30: Tab", {0x90, 30, 64}, C::snapshot, 0, 0},
        {"note 29: tempo up", {0x90, 29, 64}, C::tempoUp, 0, 0},
        {"note 28: tempo down", {0x90, 28, 64}, C::tempoDown, 0, 0},
        {"note 27: nothing", {0x90, 27, 64}, C::none, 0, 0},
        {"velocity 0 is a note-off", {0x90, 36, 0}, C::none, 0, 0},
        {"note-off", {0x80, 36, 64}, C::none, 0, 0},
        {"control 7 on channel 1: track 1 at unity", {0xB0, 7, 64}, C::setVolume, 0, 128},
        {"control 7 on channel 16: track 16 at the top", {0xBF, 7, 127}, C::setVolume, 15, 254},
        {"control 7 at 0", {0xB4, 7, 0}, C::setVolume, 4, 0},
        {"control 102: track 17", {0xB0, 102, 1}, C::setVolume, 16, 2},
        {"control 119 on any channel: track 34", {0xB7, 119, 100}, C::setVolume, 33, 200},
        {"control 20: track 35", {0xB0, 20, 127}, C::setVolume, 34, 254},
        {"control 25: track 40", {0xB0, 25, 64}, C::setVolume, 39, 128},
        {"control 26: drum channel", {0xB0, 26, 32}, C::setVolume, drumTrack, 64},
        {"control 27: nothing", {0xB0, 27, 64}, C::none, 0, 0},
        {"mod wheel: nothing", {0xB0, 1, 64}, C::none, 0, 0},
        {"sustain pedal: nothing", {0xB0, 64, 127}, C::none, 0, 0},
        {"volume's fine part (39): nothing", {0xB0, 39, 64}, C::none, 0, 0},
        {"program change: nothing", {0xC0, 36, 0}, C::none, 0, 0},
        {"poly pressure: nothing", {0xA0, 36, 64}, C::none, 0, 0},
        {"pitch bend: nothing", {0xE0, 0, 64}, C::none, 0, 0},
        {"Start", {0xFA, 0, 0}, C::start, 0, 0},
        {"Continue", {0xFB, 0, 0}, C::resume, 0, 0},
        {"Stop", {0xFC, 0, 0}, C::stop, 0, 0},
        {"clock", {0xF8, 0, 0}, C::clock, 0, 0},
        {"song position 129 sixteenths", {0xF2, 1, 1}, C::songPosition, 0, 129},
        {"active sensing: nothing", {0xFE, 0, 0}, C::none, 0, 0},
        {"song select: nothing", {0xF3, 4, 0}, C::none, 0, 0},
    };
    // The fields a command has no use for are checked as well: a message that maps to nothing must
    // still give track 0 and value 0.
    for (const Row& row : rows) {
        const MidiAction a = mapMidi(row.message);
        EXPECT_EQ(static_cast<int>(a.command), static_cast<int>(row.command)) << row.name;
        EXPECT_EQ(a.track, row.track) << row.name;
        EXPECT_EQ(a.value, row.value) << row.name;
    }
}

// No note and no controller on a channel is claimed by two rows, and every track is reached by
// a note and by a volume controller.
TEST(MidiMapping, EachNumberOnceAndEveryTrackReached) {
    std::set<std::pair<int, int>> notesSeen, controlsSeen;
    std::set<int> toggled, voiced;
    for (int i = 0; i < midiMapSize; ++i) {
        const MidiMapRow& row = midiMap[i];
        // A row covers the numbers first to last, both included, and is spread out here to one
        // entry per number and channel.
        for (int n = row.first; n <= row.last; ++n)
            for (int channel = 1; channel <= 16; ++channel) {
                // Channel 0 in a row stands for all sixteen, so such a row also collides with one
                // that names a single channel.
                if (row.channel != 0 && row.channel != channel) continue;
                auto& seen = row.kind == MidiKind::noteOn ? notesSeen : controlsSeen;
                // insert reports false when the pair is already there, which is how an overlap
                // between two rows shows.
                EXPECT_TRUE(seen.insert({channel, n}).second) << "number " << n << " channel " << channel;
                // Consecutive numbers reach consecutive tracks: a row that starts at note 36 with
                // track 0 gives track 15 for note 51.
                if (row.command == MidiCommand::toggleTrack) toggled.insert(row.track + n - row.first);
                if (row.command == MidiCommand::setVolume) voiced.insert(row.track + n - row.first);
            }
    }
    // The count alone would let a gap be hidden by a track number beyond the last one, so the
    // largest number is checked too.
    EXPECT_EQ(toggled.size(), static_cast<size_t>(drumTrack + 1));
    EXPECT_EQ(voiced.size(), static_cast<size_t>(drumTrack + 1));
    EXPECT_EQ(*toggled.rbegin(), drumTrack);
    EXPECT_EQ(*voiced.rbegin(), drumTrack);
}

// A stream of bytes read and carried out as the audio thread does.
TEST(MidiMapping, TheAudioThreadTogglesAndSetsVolumes) {
    // Gives every track a known volume first; track 1's is never set by the stream and is compared
    // with the default at the end.
    applyTrackDefaults();
    // clang-format off
    const std::vector<uint8_t> stream = {
        0x90, 36, 100, 36, 0, 37, 100, // track 1 toggled, a velocity-0 note-off, track 2 toggled
        0xF0, 0x43, 0x12, 0xF7,        // a SysEx between
        0x99, 36, 1,                   // track 1 toggled back, on channel 10
        0x90, 35, 64,                  // the drum channel
        0xB2, 7, 0x7F, 7, 10,          // track 3 at 254, then at 20 (running status)
        0xB0, 26, 0,                   // the drum channel's volume 0
    };
    // clang-format on
    const bool on0 = trackOn(0), on1 = trackOn(1), onDrum = trackOn(drumTrack);
    for (const MidiMessage& m : readAll(stream)) {
        const MidiAction a = mapMidi(m);
        // The filter comes first, as only commands the audio thread may carry out are to reach
        // applyOnAudioThread.
        if (actsOnAudioThread(a.command)) applyOnAudioThread(a);
    }
    // Two toggles cancel out. Had the velocity-0 note between them toggled as well, three would
    // leave the track changed. The comparison is with the state read before the stream, so it
    // holds whatever the defaults are.
    EXPECT_EQ(trackOn(0), on0);
    EXPECT_NE(trackOn(1), on1);
    EXPECT_NE(trackOn(drumTrack), onDrum);
    // 10 doubled; the later message replaces the 254 set just before it.
    EXPECT_EQ(trackVolume(2), 20);
    EXPECT_EQ(trackVolume(drumTrack), 0);
    EXPECT_EQ(trackVolume(0), defaultVolume);
    for (MidiCommand c : {MidiCommand::startStop, MidiCommand::tempoUp, MidiCommand::start, MidiCommand::clock})
        EXPECT_FALSE(actsOnAudioThread(c));
}

// A full ring keeps what it holds, drops the newest and counts it; afterwards it takes again.
TEST(MidiRing, FullDropsTheNewestAndCounts) {
    EventRing<int, 1024> ring;
    // All 1024 places must be usable: no slot is kept back to tell a full ring from an empty one.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(1024));
    EXPECT_FALSE(ring.push(1025));
    EXPECT_EQ(ring.dropped(), 2u);
    int v = -1;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(ring.pop(v));
    // The 1025th item accepted, so a place already used and emptied has to serve again.
    EXPECT_TRUE(ring.push(7));
    ASSERT_TRUE(ring.pop(v));
    EXPECT_EQ(v, 7);
}

// A burst far past the ring's size from one thread while another drains it: every item taken
// comes in order, and each one pushed is either taken or counted as dropped.
TEST(MidiRing, ABurstAcrossTwoThreadsKeepsOrder) {
    EventRing<uint32_t, 1024> ring;
    constexpr uint32_t burst = 200000;
    std::atomic<bool> done{false};
    std::vector<uint32_t> taken;
    // At most burst items can be taken, so the vector never reallocates while the consumer drains.
    taken.reserve(burst);
    std::thread consumer([&] {
        uint32_t v;
        for (;;) {
            // The flag is read before the drain, not after. If it was set, every push had already
            // happened and the drain below empties the ring for good; read afterwards, items
            // pushed between the last pop and the flag would be left behind.
            const bool finished = done.load(std::memory_order_acquire);
            while (ring.pop(v)) taken.push_back(v);
            if (finished) break;
        }
    });
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < burst; ++i) accepted += ring.push(i) ? 1 : 0;
    // Release pairs with the consumer's acquire: once it sees true, it also sees all the pushes
    // made before.
    done.store(true, std::memory_order_release);
    // The vector belongs to the consumer and has no lock, so it may be read only after the join.
    consumer.join();
    EXPECT_EQ(taken.size(), accepted);
    EXPECT_EQ(accepted + ring.dropped(), burst);
    // Strictly rising, not consecutive: drops leave gaps, so 1023 then 1500 is fine, while a
    // repeated or overtaken item fails.
    for (size_t i = 1; i < taken.size(); ++i) ASSERT_LT(taken[i - 1], taken[i]) << i;
}
