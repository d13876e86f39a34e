// garnove-song midi, read back by an independent reader (mido, through tests/cli/readMidi.py):
// the tracks, every note against the song's pattern, the tempo and the errors.
#include "tests/cli/cliFixture.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/midiExport.h"

namespace {

using nlohmann::json;

// What the reader makes of the file, or null when it fails.
json readMidi(const fs::path& file) {
    const fs::path report = file.string() + ".json";
    const std::string command = "/usr/bin/python3 " GARNOVE_SOURCE_DIR "/tests/cli/readMidi.py '" + file.string() +
                                "' > '" + report.string() + "'";
    if (std::system(command.c_str()) != 0) return nullptr;
    return json::parse(fileText(report));
}

Song readRecord(const fs::path& path) {
    Song record{};
    const Bytes bytes = fileBytes(path);
    EXPECT_EQ(bytes.size(), sizeof record) << path;
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

// The notes [start, end, channel, note, velocity] that the pattern of track `t` asks for in the
// steps from..from + measures - 1, worked out from the record: a bar of 960 pulses a step, two
// notes a step on channel 10 for the drum channel.
json expectedNotes(const Song& record, int t, uint32_t from, uint32_t measures) {
    json notes = json::array();
    const bool drum = t == drumTrack;
    const int slot = record.tracks[t].sample;
    const int velocity = midiVelocity(record.tracks[t].volume);
    for (uint32_t k = 0; k < measures; ++k) {
        if (record.tracks[t].pattern[(from + k) % patternSteps] == 0) continue;
        const int start = static_cast<int>(k) * 960;
        if (drum) {
            notes.push_back({start, start + 480, 9, 36, velocity});
            notes.push_back({start + 480, start + 960, 9, 36, velocity});
        } else {
            notes.push_back({start, start + 960, slot, 60 + slot, velocity});
        }
    }
    return notes;
}

// Whether track `t` sounds in the range: notes there, a volume, and a sample slot the song names
// (the files these songs name are all there).
bool sounds(const Song& record, int t, uint32_t from, uint32_t measures) {
    if (expectedNotes(record, t, from, measures).empty() || record.tracks[t].volume == 0) return false;
    return t == drumTrack || record.sampleNames[record.tracks[t].sample][0] != '\0';
}

// The reader's file against the record: the tempo track, then each track that sounds in the
// range, with its name and notes.
void expectArrangement(const json& midi, const Song& record, uint32_t from, uint32_t measures, const std::string& title,
                       const std::vector<std::string>& names) {
    ASSERT_FALSE(midi.is_null()) << "the reader failed";
    EXPECT_EQ(midi["type"], 1);
    EXPECT_EQ(midi["ticksPerBeat"], 480);
    const json& tracks = midi["tracks"];
    ASSERT_EQ(tracks.size(), names.size() + 1);
    EXPECT_EQ(tracks[0]["name"], title);
    EXPECT_EQ(tracks[0]["tempos"], json::parse("[[0," + std::to_string(std::lround(60e6 / record.tempo)) + "]]"));
    EXPECT_EQ(tracks[0]["meters"], json::parse("[[0,2,4]]"));
    std::size_t next = 1;
    for (int t = 0; t <= drumTrack; ++t) {
        if (!sounds(record, t, from, measures)) continue;
        const json notes = expectedNotes(record, t, from, measures);
        ASSERT_LT(next, tracks.size()) << "track " << t + 1 << " is missing";
        SCOPED_TRACE(names[next - 1]);
        EXPECT_EQ(tracks[next]["name"], names[next - 1]);
        EXPECT_EQ(tracks[next]["notes"], notes);
        EXPECT_EQ(tracks[next]["end"], measures * 960);
        ++next;
    }
    EXPECT_EQ(next, tracks.size());
}

using MidiExport = ScratchFolder;

} // namespace

TEST(MidiVelocity, VolumeToVelocity) {
    const std::pair<int, int> rows[] = {{1, 1},     {2, 2},     {64, 33},   {128, 64},
                                        {200, 100}, {253, 126}, {254, 127}, {255, 127}};
    for (const auto& [volume, velocity] : rows) EXPECT_EQ(midiVelocity(volume), velocity) << volume;
}

// The demo, whole and over the pattern's end, where step 1024 plays step 0 again.
TEST_F(MidiExport, TheDemoArrangement) {
    const fs::path demo = fs::path(GARNOVE_RUN_DIR) / "demo.lll";
    const Song record = readRecord(demo);
    std::vector<std::string> names;
    for (int t = 0; t <= drumTrack; ++t)
        if (sounds(record, t, 0, 64)) names.push_back(t == drumTrack ? "Drum Channel" : record.trackNames[t]);
    ASSERT_GE(names.size(), 5u) << "the demo sounds in several tracks";

    ToolRun run = runTool({"midi", demo.string(), "demo.mid"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectArrangement(readMidi(folder / "demo.mid"), record, 0, 64, "demo.lll", names);

    run = runTool({"midi", demo.string(), "wrap.mid", "--from", "1020", "--measures", "12"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> early;
    for (int t = 0; t <= drumTrack; ++t)
        if (sounds(record, t, 1020, 12)) early.push_back(t == drumTrack ? "Drum Channel" : record.trackNames[t]);
    ASSERT_FALSE(early.empty());
    expectArrangement(readMidi(folder / "wrap.mid"), record, 1020, 12, "demo.lll", early);
}

// Tracks without a name, slots 1 to 3, volumes other than 128 and the drum channel; tracks
// that do not sound (volume 0, an empty slot, only on) have no track in the file.
TEST_F(MidiExport, WhatSoundsIsWhatIsWritten) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    Song record = smallSongRecord();
    std::snprintf(record.trackNames[2], nameBytes, "%s", "");
    writeSongRecord(folder / "song.lll", record);
    const ToolRun run = runTool({"midi", "song.lll", "out.mid", "--from", "1"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    expectArrangement(readMidi(folder / "out.mid"), record, 1, smallLastStep, "song.lll",
                      {"ramp", "loud saw", "Track 03", "late", "Drum Channel"});
}

// midi reads the record alone: with no sample file, no drum sample and a slot naming a file
// that is no WAV, it writes the same file as with them all.
TEST_F(MidiExport, TheSamplesNeedNotBeThere) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ToolRun run = runTool({"midi", "song.lll", "with.mid"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"ramp.wav", "saw.wav", "drum_sample.wav"}) fs::remove(folder / name);
    std::ofstream(folder / "alt.wav") << "no WAV audio";
    run = runTool({"midi", "song.lll", "without.mid"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fileBytes(folder / "without.mid"), fileBytes(folder / "with.mid"));
    expectArrangement(readMidi(folder / "without.mid"), smallSongRecord(), 0, smallLastStep + 1, "song.lll",
                      {"ramp", "loud saw", "cut/up", "late", "Drum Channel"});
}

TEST_F(MidiExport, Errors) {
    writeSmallSong(folder, 1);
    fs::remove(folder / "alt.wav");
    writeWav(folder / "drum_sample.wav", drumFixture());
    const Bytes songBefore = fileBytes(folder / "song.lll");
    expectToolErrors(
        {
            {{"midi", "missing.lll", "out.mid"}, 2, "garnove-song: missing.lll: "},
            {{"midi", "song.lll", "no/such/folder.mid", "--from", "5"},
             2,
             "garnove-song: no/such/folder.mid: cannot be written"},
            {{"midi", "song.lll", "song.lll", "--from", "5"},
             2,
             "garnove-song: song.lll: is the song file midi reads; it is not written over\n"},
            {{"midi", "song.lll", "./song.lll"}, 2, "garnove-song: ./song.lll: is the song file midi reads"},
            {{"midi", "song.lll", "/dev/full"},
             2,
             "garnove-song: /dev/full: cannot be written: No space left on device\n"},
            {{"midi", "song.lll", "out.mid", "--measures", "8193"}, 1, "garnove-song: --measures takes 1 to 8192"},
            {{"midi", "song.lll", "out.mid", "--format", "wav"}, 1, "garnove-song: unknown option '--format'"},
            {{"midi", "song.lll"}, 1, "garnove-song: missing arguments\n\nUsage: garnove-song midi"},
        },
        folder, folder / "out.mid");
    EXPECT_EQ(fileBytes(folder / "song.lll"), songBefore);
}
