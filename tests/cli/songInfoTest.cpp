// garnove-song info, as a real process: the demo song, songs that need repairs, files that are
// missing or cannot be used, and the JSON report against the text one.
#include "tests/cli/cliFixture.h"

#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Runs = std::vector<std::pair<int, int>>;

// Copies a song file's bytes over a zeroed Song. A wrong file size is recorded as a failure but
// does not stop the test. The smaller of the two sizes bounds the copy, so a short file leaves the
// tail zero and a long one cannot write past the record.
Song recordOf(const fs::path& path) {
    Bytes bytes = fileBytes(path);
    Song record{};
    EXPECT_EQ(bytes.size(), sizeof record) << path;
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

// The set steps of a track as runs, worked out here from the record's bytes.
std::vector<std::pair<int, int>> runsOf(const Song& record, int track) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < patternSteps; ++i) {
        if (record.tracks[track].pattern[i] == 0) continue;
        // A step opens a new run unless it directly follows the end of the last one; the line
        // after then moves that run's end. Steps 0, 1, 2 and 5 give {0,2} and {5,5}: at 1 the last
        // run ends at 0, so it is only extended, while at 5 it ends at 2, so a new one starts.
        if (runs.empty() || runs.back().second != i - 1) runs.push_back({i, i});
        runs.back().second = i;
    }
    return runs;
}

// Writes runs as the text report does: {0,2} and {5,5} become "0-2, 5", and no runs at all become
// "none".
std::string runsText(const std::vector<std::pair<int, int>>& runs) {
    std::string text;
    for (const auto& [a, b] : runs)
        text += (text.empty() ? "" : ", ") + std::to_string(a) + (a == b ? "" : "-" + std::to_string(b));
    return text.empty() ? "none" : text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines after `heading`, up to the next line that is not indented.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines = linesOf(text);
    std::vector<std::string> found;
    auto at = std::find(lines.begin(), lines.end(), heading);
    // A missing heading fails the test with the whole output, and the empty result then fails
    // whatever size or content the caller expects.
    if (at == lines.end()) {
        ADD_FAILURE() << "no line \"" << heading << "\" in:\n" << text;
        return found;
    }
    // Searching backwards from position 0 can match only at the start of the line, so this asks
    // for two leading spaces. An empty line ends the section too.
    for (++at; at != lines.end() && at->rfind("  ", 0) == 0; ++at) found.push_back(*at);
    return found;
}

// Compares whole lines, so a line that merely contains the wanted text, or has something after it,
// does not count.
bool hasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts set steps on every track, the drum track included, whether or not the track is on or
// audible. It gives -1 when no step is set, which the report words as "none", so it can be
// compared directly only for songs that have steps.
int lastStepOf(const Song& record) {
    int last = -1;
    for (int t = 0; t <= drumTrack; ++t)
        for (int i = 0; i < patternSteps; ++i)
            if (record.tracks[t].pattern[i] != 0) last = std::max(last, i);
    return last;
}

using SongInfo = ScratchFolder;

} // namespace

TEST(SongInfoDemo, TextShowsTheDemoSong) {
    const fs::path run = GARNOVE_RUN_DIR;
    const Song demo = recordOf(run / "demo.lll");
    // The tool runs inside the demo's folder, so the bare file name is enough to open the song and
    // is also what the report prints.
    const ToolRun info = runTool({"info", "demo.lll"}, run);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    const std::string& text = info.out;
    EXPECT_TRUE(hasLine(text, "song: demo.lll (45260 bytes)")) << text;
    EXPECT_TRUE(hasLine(text, "tempo: 120 beats per minute")) << text;
    // At 44100 Hz with two 16-bit channels a second takes 44100 * 4 = 176400 bytes, so the
    // one-second measure has that size and the loop of 705600 bytes is four measures.
    EXPECT_TRUE(hasLine(text, "loop: 705600 bytes (4.000 s), measure: 176400 bytes (1.000 s)")) << text;

    const std::vector<std::string> samples = section(text, "samples:");
    ASSERT_EQ(samples.size(), 4u) << text;
    for (int s = 0; s < slotCount; ++s) {
        const std::string start = "  " + std::to_string(s + 1) + "  " + demo.sampleNames[s] + ": found beside the song";
        // Only the start of the row is fixed here, because the path where the sample was found
        // follows it. Slots are printed from 1 and stored from 0.
        EXPECT_EQ(samples[s].rfind(start, 0), 0u) << samples[s];
        EXPECT_NE(samples[s].find("Signed 16 bit PCM, 2 channels, 44100 Hz; 705600 bytes (4.000 s)"), std::string::npos)
            << samples[s];
    }
    EXPECT_EQ(text.find("drum sample: drum_sample.wav: found beside the song"), text.find("drum sample: "));

    // One row per track that is on, named or has steps, in order, each with its own fields.
    const std::vector<std::string> rows = section(text, "tracks in use:");
    std::vector<int> used;
    for (int t = 0; t < sampleTrackCount; ++t)
        if (demo.tracks[t].on || demo.trackNames[t][0] || !runsOf(demo, t).empty()) used.push_back(t);
    ASSERT_EQ(rows.size(), used.size() + 1) << text; // and the column heading
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Track& track = demo.tracks[used[i]];
        const std::string& line = rows[i + 1];
        const std::string name = demo.trackNames[used[i]];
        std::istringstream head(line);
        int number = 0;
        head >> number;
        EXPECT_EQ(number, used[i] + 1) << line;
        // A track name may contain spaces, so the row cannot be read word by word from the left.
        // The number is taken from the front, then the name is located and the remaining fields
        // are read from behind it. For an unnamed track the search text is just three spaces.
        const std::size_t at = line.find("  " + name + " ");
        ASSERT_NE(at, std::string::npos) << line;
        std::istringstream rest(line.substr(at + 2 + name.size()));
        int slot = 0, slices = 0, volume = 0;
        uint32_t offset = 0;
        std::string on, steps;
        // The padding before the steps is skipped here so that getline takes the rest of the row
        // whole; a list such as "0-2, 5" has spaces inside it and would be cut short by >>.
        rest >> slot >> offset >> slices >> volume >> on >> std::ws;
        std::getline(rest, steps);
        EXPECT_EQ(slot, track.sample + 1) << line;
        EXPECT_EQ(offset, track.offset) << line;
        EXPECT_EQ(slices, track.length) << line;
        EXPECT_EQ(volume, track.volume) << line;
        EXPECT_EQ(on, track.on ? "on" : "off") << line;
        EXPECT_EQ(steps, runsText(runsOf(demo, used[i]))) << line;
    }
    // The drum channel is not among the rows above, whose loop stops at sampleTrackCount, so its
    // steps are checked on their own line.
    EXPECT_TRUE(hasLine(text, "drum channel steps: " + runsText(runsOf(demo, drumTrack)))) << text;
    EXPECT_TRUE(hasLine(text, "last step used: " + std::to_string(lastStepOf(demo)))) << text;
    EXPECT_TRUE(hasLine(text, "repairs: none")) << text;
}

TEST(SongInfoDemo, JsonHoldsTheSameAsTheText) {
    const fs::path run = GARNOVE_RUN_DIR;
    const Song demo = recordOf(run / "demo.lll");
    const ToolRun info = runTool({"info", "--json", "demo.lll"}, run);
    ASSERT_EQ(info.status, 0) << info.err;
    Json json;
    ASSERT_NO_THROW(json = Json::parse(info.out)) << info.out;
    EXPECT_EQ(json["file"], "demo.lll");
    EXPECT_EQ(json["fileBytes"], 45260);
    EXPECT_EQ(json["tempo"], 120);
    EXPECT_EQ(json["loopBytes"], 705600);
    EXPECT_EQ(json["measureBytes"], 176400);
    ASSERT_EQ(json["samples"].size(), 4u);
    for (int s = 0; s < slotCount; ++s) {
        const Json& sample = json["samples"][s];
        EXPECT_EQ(sample["slot"], s + 1);
        EXPECT_EQ(sample["name"], demo.sampleNames[s]);
        EXPECT_EQ(sample["found"], true);
        EXPECT_EQ(sample["where"], "beside the song");
        EXPECT_EQ(sample["loads"], true);
        EXPECT_EQ(sample["bytes"], 705600);
        EXPECT_EQ(sample["channels"], 2);
        EXPECT_EQ(sample["rate"], 44100);
    }
    EXPECT_EQ(json["drumSample"]["found"], true);

    std::size_t row = 0;
    for (int t = 0; t < sampleTrackCount; ++t) {
        // The same choice of tracks as in the text test. Skipped tracks take no entry in the
        // report, which is why row counts separately from t.
        if (!(demo.tracks[t].on || demo.trackNames[t][0] || !runsOf(demo, t).empty())) continue;
        // This has to come before the indexing: on a non-const json array, [] past the end adds
        // null entries, and the size check after the loop would then compare against an array the
        // test itself had grown.
        ASSERT_LT(row, json["tracks"].size());
        const Json& track = json["tracks"][row++];
        EXPECT_EQ(track["number"], t + 1);
        EXPECT_EQ(track["name"], demo.trackNames[t]);
        EXPECT_EQ(track["slot"], demo.tracks[t].sample + 1);
        EXPECT_EQ(track["offset"], demo.tracks[t].offset);
        EXPECT_EQ(track["slices"], demo.tracks[t].length);
        EXPECT_EQ(track["volume"], demo.tracks[t].volume);
        EXPECT_EQ(track["on"], demo.tracks[t].on != 0);
        // Steps are an array of [first, last] pairs, which converts straight to the type runsOf
        // returns; a single step has both numbers equal.
        EXPECT_EQ(track["steps"].get<Runs>(), runsOf(demo, t));
    }
    EXPECT_EQ(row, json["tracks"].size());
    EXPECT_EQ(json["drumChannel"]["steps"].get<Runs>(), runsOf(demo, drumTrack));
    EXPECT_EQ(json["lastStep"], lastStepOf(demo));
    EXPECT_TRUE(json["repairs"].empty());
}

// Every rule of the repair that a field breaks is listed, in text and in JSON alike.
TEST_F(SongInfo, RepairsAreListed) {
    Song bad = smallSongRecord();
    bad.tempo = 5;
    bad.tracks[2].sample = 7;
    bad.tracks[2].volume = 300;
    bad.tracks[2].length = 0;
    bad.tracks[drumTrack].volume = -5;
    // Filling all the name's bytes leaves no room for the ending zero. The repair has to give up
    // the last character for it, so the expected new names are one shorter than the old.
    std::memset(bad.trackNames[5], 'A', nameBytes);
    std::memset(bad.sampleNames[1], 'x', nameBytes);
    writeSongRecord(folder / "bad.lll", bad);
    // The order is the report's, not the one the fields were broken in: sample names, tempo, then
    // track by track with the drum channel last. Places count from 1 but values are the stored
    // ones, so tracks[2] is "track 3" while its sample 7 -> 0 is a slot index from 0. Tempo and
    // volume go to the nearest limit, a bad sample goes to 0.
    const std::vector<std::string> want = {
        "  sample slot 2 name: \"xxxxxxxxxxxxxxxxxxxx\" -> \"xxxxxxxxxxxxxxxxxxx\"",
        "  tempo: 5 -> 15",
        "  track 3 sample: 7 -> 0",
        "  track 3 volume: 300 -> 255",
        "  track 3 length: 0 -> 4",
        "  track 6 name: \"AAAAAAAAAAAAAAAAAAAA\" -> \"AAAAAAAAAAAAAAAAAAA\"",
        "  drum channel volume: -5 -> 0",
    };
    const ToolRun text = runTool({"info", "bad.lll"}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(hasLine(text.out, "repairs: 7")) << text.out;
    EXPECT_EQ(section(text.out, "repairs: 7"), want);
    // The rest of the report describes the song after the repairs, so the tempo line shows 15 and
    // not the stored 5.
    EXPECT_TRUE(hasLine(text.out, "tempo: 15 beats per minute")) << text.out;

    // The option stands after the file name here and before it in the demo test, so both orders
    // must be accepted.
    const ToolRun json = runTool({"info", "bad.lll", "--json"}, folder);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json report = Json::parse(json.out);
    ASSERT_EQ(report["repairs"].size(), want.size());
    // Old and new values are strings in the JSON even for numeric fields, since the same two keys
    // also hold names. Entry 1 is the tempo because the sample name repair comes first.
    EXPECT_EQ(report["repairs"][1], Json({{"place", "song"}, {"field", "tempo"}, {"from", "5"}, {"to", "15"}}));
    EXPECT_EQ(report["repairs"][2], Json({{"place", "track 3"}, {"field", "sample"}, {"from", "7"}, {"to", "0"}}));
    EXPECT_EQ(report["repairs"][5]["to"], std::string(19, 'A'));
    EXPECT_EQ(report["tempo"], 15);
}

// What the instrument's load does with a short or a long file is said, and the record is the
// start-up one wherever the file ends early.
TEST_F(SongInfo, FileSizesOtherThanTheRecord) {
    const Song record = smallSongRecord();
    Bytes image(sizeof record);
    std::memcpy(image.data(), &record, sizeof record);
    std::ofstream(folder / "short.lll", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 404);
    // Resizing keeps the record's bytes and appends 100 filler bytes, 45260 + 100 = 45360. The
    // last step is still reported as 7 below, so the filler has not disturbed what is read.
    image.resize(sizeof record + 100, 0xEE);
    std::ofstream(folder / "long.lll", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    ToolRun run = runTool({"info", "short.lll"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        hasLine(run.out, "song: short.lll (404 bytes: shorter than 45260, the rest of the record is a fresh song's)"))
        << run.out;
    EXPECT_TRUE(hasLine(run.out, "tempo: 133 beats per minute")) << run.out;
    EXPECT_EQ(section(run.out, "tracks in use:").size(), 2u) << "only the heading and \"none\": " << run.out;
    EXPECT_TRUE(hasLine(run.out, "last step used: none")) << run.out;

    run = runTool({"info", "long.lll"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "song: long.lll (45360 bytes: only the first 45260 are read)")) << run.out;
    EXPECT_TRUE(hasLine(run.out, "last step used: 7")) << run.out;

    // The render says so too, once, and goes on.
    writeWav(folder / "drum_sample.wav", drumFixture());
    // The long file names the small song's samples, so they must lie beside it for the render. Its
    // error output is compared whole, and one more warning would fail the test.
    writeSmallSong(folder, 1);
    run = runTool({"render", "long.lll", "long.wav"}, folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "garnove-song: long.lll: warning: 45360 bytes, not 45260; read as the instrument reads it\n");
}

// A sample the loader refuses for what it would cost is reported with the reason, by info and
// by render.
TEST_F(SongInfo, ASampleThatWouldCostTooMuchSaysWhy) {
    writeSmallSong(folder, 1);
    // slot 3's alt.wav: a header alone, 16-bit mono at 1 MHz; a second of it, as a hole.
    std::vector<uint8_t> head(44, 0);
    // The eleven 32-bit fields of a 44-byte WAV header. Two of them pack a pair of 16-bit values,
    // low half first: 1 | 1u << 16 is PCM format and one channel, 2 | 16u << 16 is two bytes a
    // frame and 16 bits a sample.
    const uint32_t fields[] = {0x46464952, 36 + 2000000, 0x45564157,    0x20746d66, 16,     1 | 1u << 16,
                               1000000,    2000000,      2 | 16u << 16, 0x61746164, 2000000};
    // Shifting out the low byte first writes the little-endian order WAV needs on any host:
    // 1000000 is 0x000F4240 and becomes 40 42 0F 00.
    for (std::size_t i = 0; i < std::size(fields); ++i)
        for (int b = 0; b < 4; ++b) head[4 * i + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
    std::ofstream(folder / "alt.wav", std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 44);
    // The file gets exactly the length its header promises, so the rate is what the loader objects
    // to and not a cut-off data chunk.
    fs::resize_file(folder / "alt.wav", 44 + 2000000);
    const std::string why = "not loaded: its rate, 1000000 Hz, is above the highest a sample may have, 768000 Hz";

    const ToolRun text = runTool({"info", "song.lll"}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> samples = section(text.out, "samples:");
    ASSERT_EQ(samples.size(), 4u) << text.out;
    EXPECT_TRUE(samples[2].starts_with("  3  alt.wav: found beside the song, ./alt.wav; ")) << samples[2];
    EXPECT_TRUE(samples[2].ends_with("1 channel, 1000000 Hz; " + why)) << samples[2];
    const Json json = Json::parse(runTool({"info", "song.lll", "--json"}, folder).out);
    EXPECT_EQ(json["samples"][2]["loads"], false);
    // The JSON gives the same reason without the "not loaded: " prefix, as its loads field already
    // says that.
    EXPECT_EQ(json["samples"][2]["problem"], why.substr(std::string("not loaded: ").size()));

    writeWav(folder / "drum_sample.wav", drumFixture());
    const ToolRun render = runTool({"render", "song.lll", "song.wav"}, folder);
    EXPECT_NE(render.err.find("alt.wav: found at ./alt.wav but " + why), std::string::npos) << render.err;
}

// Sample files not found or not readable are reported, not fatal.
TEST_F(SongInfo, SampleFilesThatCannotBeUsed) {
    writeSmallSong(folder, 1);
    fs::remove(folder / "alt.wav");
    // Together with the removed file this gives each slot a different state: 1 is usable, 2 exists
    // but is not audio, 3 is missing and 4 has no name. Found and loads are therefore separate
    // answers in the JSON.
    std::ofstream(folder / "saw.wav") << "no sound here";
    const ToolRun text = runTool({"info", "song.lll"}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> samples = section(text.out, "samples:");
    ASSERT_EQ(samples.size(), 4u) << text.out;
    EXPECT_EQ(
        samples[0].rfind("  1  ramp.wav: found beside the song, ./ramp.wav; WAV (Microsoft), Signed 16 bit PCM", 0), 0u)
        << samples[0];
    EXPECT_EQ(samples[1], "  2  saw.wav: found beside the song, ./saw.wav; not readable as WAV audio");
    EXPECT_EQ(samples[2], "  3  alt.wav: not found beside the song (.) or in the current folder");
    EXPECT_EQ(samples[3], "  4  (empty)");
    EXPECT_TRUE(
        hasLine(text.out, "drum sample: drum_sample.wav: not found beside the song (.) or in the current folder"))
        << text.out;

    const Json json = Json::parse(runTool({"info", "song.lll", "--json"}, folder).out);
    EXPECT_EQ(json["samples"][1]["loads"], false);
    EXPECT_EQ(json["samples"][2]["found"], false);
    EXPECT_EQ(json["samples"][3]["empty"], true);
    EXPECT_EQ(json["drumSample"]["found"], false);
}

TEST_F(SongInfo, SongFilesThatCannotBeRead) {
    fs::create_directories(folder / "folder.lll");
    // Nothing ever writes to this pipe, and an ordinary open for reading would wait for a writer.
    // The tool can give its answer only by finding out the file's type without such a wait.
    ASSERT_EQ(mkfifo((folder / "pipe.lll").c_str(), 0644), 0);
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.lll", "No such file or directory"},
        {"folder.lll", "is a folder, not a song file"},
        {"/dev/null", "is not a regular file"},
        {"pipe.lll", "is not a regular file"},
    };
    for (const Case& c : cases) {
        for (const char* json : {"", "--json"}) {
            std::vector<std::string> args = {"info", c.file};
            // The empty string stands for the text report and must not be passed on, as it would
            // reach the tool as an argument of its own. With --json the error is the same plain
            // line and standard output stays empty.
            if (*json) args.push_back(json);
            const ToolRun run = runTool(args, folder);
            EXPECT_EQ(run.status, 2) << c.file;
            EXPECT_EQ(run.out, "") << c.file;
            EXPECT_EQ(run.err, std::string("garnove-song: ") + c.file + ": " + c.reason + "\n");
        }
    }
}

// Names are bytes from a file: the text stays one line per row and the JSON stays valid.
TEST_F(SongInfo, NamesWithAnyBytes) {
    Song record = smallSongRecord();
    // Holds a tab, a newline, a byte that is never valid in UTF-8, a quote, a backslash and a
    // proper two-byte character. A hex escape swallows all hex digits after it, so what follows
    // \xff must not be one. The copy below includes the ending zero, which closes the name there.
    const char odd[] = "tab\there\n\xff\"q\\\xc3\xa9";
    std::memcpy(record.trackNames[0], odd, sizeof odd);
    writeSongRecord(folder / "odd.lll", record);
    const ToolRun text = runTool({"info", "odd.lll"}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    // In the text, control bytes and the stray byte become \x and two digits and the backslash is
    // doubled, so an escape cannot be confused with the name's own characters. The quote and the
    // valid character pass unchanged.
    EXPECT_NE(text.out.find("tab\\x09here\\x0a\\xff\"q\\\\\xc3\xa9"), std::string::npos) << text.out;
    const ToolRun json = runTool({"info", "odd.lll", "--json"}, folder);
    Json report;
    // The parser refuses raw control characters and invalid UTF-8 inside strings, so a name copied
    // out unescaped would throw here.
    ASSERT_NO_THROW(report = Json::parse(json.out)) << json.out;
    EXPECT_EQ(report["tracks"][0]["name"], "tab\there\n\xc3\xbf\"q\\\xc3\xa9"); // the stray byte as Latin-1
}
