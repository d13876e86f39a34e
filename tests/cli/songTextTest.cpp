// garnove-song dump and build: the round trip over real, strange and random song images, the
// hand-written song against the instrument's own save, the refusals, and the commands' files.
#include "tests/cli/cliFixture.h"

#include <random>

#include <nlohmann/json.hpp>

#include "app/instrument.h"
#include "app/keys.h"
#include "app/sampleCommand.h"
#include "app/songCommands.h"
#include "cli/songText.h"

namespace {

using Json = nlohmann::json;

Song imageOf(const Bytes& bytes) {
    Song record;
    startUpRecord(record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

Bytes bytesOf(const Song& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// build(dump(image)) holds every byte of the image.
::testing::AssertionResult roundTrips(const Song& image) {
    const std::string text = songJson(image);
    static Song back;
    std::string error;
    if (!songFromJson(text, back, error)) return ::testing::AssertionFailure() << error << " in:\n" << text;
    if (std::memcmp(&back, &image, sizeof image) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sameAudio(bytesOf(back), bytesOf(image)).message() << " in:\n" << text;
}

// The refusal of `text`, or "" when it builds.
std::string refusalOf(const std::string& text) {
    static Song record;
    std::string error;
    return songFromJson(text, record, error) ? "" : error;
}

// A refusal without the place it names, where the expected text names none.
std::string withoutPlace(const std::string& refusal, const std::string& expected) {
    const std::size_t colon = refusal.find(": ");
    if (expected.starts_with("line ") || !refusal.starts_with("line ") || colon == std::string::npos) return refusal;
    return refusal.substr(colon + 2);
}

// Random images and images of real songs with a few fields bent: every kind of value each
// field can hold, names without a NUL or not UTF-8, bytes behind a NUL, pattern bytes of any
// value, all in the fields the instrument never reads as well.
Song mutated(std::mt19937& random, const std::vector<Song>& bases) {
    Song image = bases[random() % bases.size()];
    auto* bytes = reinterpret_cast<uint8_t*>(&image);
    const int32_t edges[] = {0,   1,   -1,   2,   3,  4,  5,         32,        33,   127, 128,
                             255, 256, 1000, 999, 15, 14, INT32_MIN, INT32_MAX, 1378, 1379};
    const int changes = 1 + static_cast<int>(random() % 12);
    for (int c = 0; c < changes; ++c) {
        const std::size_t at = random() % sizeof image;
        switch (random() % 5) {
        case 0: bytes[at] = static_cast<uint8_t>(random()); break;
        case 1: { // a whole aligned field, in the tempo or a track's integers
            const int32_t v = edges[random() % std::size(edges)];
            std::memcpy(bytes + std::min<std::size_t>(at & ~std::size_t{3}, sizeof image - 4), &v, 4);
            break;
        }
        case 2: { // a name: text, maybe UTF-8 of several bytes, maybe no NUL, maybe a tail
            char* name =
                random() % 2 ? image.trackNames[random() % trackCount] : image.sampleNames[random() % slotCount];
            const std::string pieces[] = {"a",    "Z",    " ",  "\xc3\xa9", "\xe2\x82\xac",      "\xff",
                                          "\x80", "\x01", "\"", "\\",       std::string(1, '\0')};
            std::string text;
            for (int n = static_cast<int>(random() % 24); n > 0; --n) text += pieces[random() % std::size(pieces)];
            std::memset(name, 0, nameBytes);
            std::memcpy(name, text.data(), std::min<std::size_t>(text.size(), nameBytes));
            break;
        }
        case 3: { // a run of pattern bytes
            Track& t = image.tracks[random() % trackCount];
            const int from = static_cast<int>(random() % patternSteps);
            const int value = random() % 3 == 0 ? static_cast<int>(random() % 256) : static_cast<int>(random() % 2);
            for (int i = from; i < std::min(patternSteps, from + static_cast<int>(random() % 40)); ++i)
                t.pattern[i] = static_cast<uint8_t>(value);
            break;
        }
        default: { // the bytes the instrument never reads
            Track& t = image.tracks[random() % trackCount];
            t.filler[random() % 3] = static_cast<uint8_t>(random());
            image.reserved[random() % reservedBytes] = static_cast<uint8_t>(random());
            t.on = static_cast<uint8_t>(random() % 4);
        }
        }
    }
    return image;
}

std::vector<fs::path> songFilesOfTheTests() {
    std::vector<fs::path> files = {fs::path(GARNOVE_RUN_DIR) / "demo.lll"};
    for (const auto& entry : fs::directory_iterator(fs::path(GARNOVE_SOURCE_DIR) / "fuzz/corpus/songFile"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

using SongText = ScratchFolder;

} // namespace

TEST(SongTextRoundTrip, RealAndTestSongsComeBackByteForByte) {
    for (const fs::path& file : songFilesOfTheTests()) {
        SCOPED_TRACE(file);
        const Bytes bytes = fileBytes(file);
        EXPECT_TRUE(roundTrips(imageOf(bytes)));
        // As a real process, through the files, for the ones of the right size.
        if (bytes.size() != songBytes) continue;
        const fs::path scratch = fs::temp_directory_path() / ("garnove-text-" + std::to_string(getpid()));
        fs::create_directories(scratch);
        ASSERT_EQ(runTool({"dump", file.string(), (scratch / "song.json").string()}, scratch).status, 0);
        const ToolRun build = runTool({"build", "song.json", "song.lll"}, scratch);
        EXPECT_EQ(build.status, 0) << build.err;
        EXPECT_TRUE(sameAudio(fileBytes(scratch / "song.lll"), bytes));
        fs::remove_all(scratch);
    }
}

TEST(SongTextRoundTrip, ThousandsOfRandomAndBentImages) {
    std::mt19937 random(19);
    std::vector<Song> bases(3);
    startUpRecord(bases[0]);
    bases[1] = imageOf(fileBytes(fs::path(GARNOVE_RUN_DIR) / "demo.lll"));
    bases[2] = smallSongRecord();
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 3; ++i) {
        Song image;
        if (i % 20 == 0) {
            auto* bytes = reinterpret_cast<uint8_t*>(&image);
            for (std::size_t b = 0; b < sizeof image; ++b) bytes[b] = static_cast<uint8_t>(random());
        } else {
            image = mutated(random, bases);
        }
        const auto result = roundTrips(image);
        EXPECT_TRUE(result) << "image " << i;
        failures += result ? 0 : 1;
    }
}

// Texts with a few characters changed, dropped or doubled: each is refused with a line, or
// builds a record whose own text builds it again.
TEST(SongTextRoundTrip, MangledTextsAreRefusedOrMeanWhatTheySay) {
    std::mt19937 random(23);
    std::vector<Song> bases(2);
    startUpRecord(bases[0]);
    bases[1] = imageOf(fileBytes(fs::path(GARNOVE_RUN_DIR) / "demo.lll"));
    const std::string alphabet = "{}[]\":,-0123456789 \\untrfalsx\n";
    int built = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string text = songJson(mutated(random, bases));
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            case 1: text.erase(at, 1 + random() % 4); break;
            default: text.insert(at, text.substr(at, 1 + random() % 8));
            }
        }
        static Song record;
        std::string error;
        if (!songFromJson(text, record, error)) {
            EXPECT_FALSE(error.empty()) << text;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ++built;
        EXPECT_TRUE(roundTrips(record)) << text;
    }
    EXPECT_GT(built, 100) << "too few mangled texts still build to try their meaning";
}

// A song the instrument made holds nothing but the plain keys; a bent one shows each oddity
// under its own name.
TEST(SongTextDump, PlainSongsShowOnlyTheInstrumentsFields) {
    const std::string demo = songJson(imageOf(fileBytes(fs::path(GARNOVE_RUN_DIR) / "demo.lll")));
    for (const char* key : {"stored", "nameTail", "nameBytes", "stepValues", "hiddenTrack", "reserved"})
        EXPECT_EQ(demo.find(key), std::string::npos) << key << " in:\n" << demo;
    const Json parsed = Json::parse(demo);
    EXPECT_EQ(parsed["tracks"].size(), 14u);
    EXPECT_EQ(parsed["tracks"][0].dump(), R"({"name":"groove","number":1,"offset":0,"on":false,"slices":2,"slot":1,)"
                                          R"("steps":"8-15, 56-59","volume":110})");

    Song bent;
    startUpRecord(bent);
    std::memcpy(bent.trackNames[2], "ab\0cd", 5);
    std::memset(bent.trackNames[3], 'x', nameBytes);
    bent.tracks[4].sample = 7;
    bent.tracks[4].pattern[3] = 1;
    bent.tracks[4].pattern[4] = 9;
    bent.tracks[4].filler[1] = 0xee;
    bent.tracks[trackCount - 1].volume = 300;
    bent.tracks[drumTrack].on = 0;
    bent.reserved[2] = 0x5a;
    bent.tempo = 1000;
    const Json got = Json::parse(songJson(bent));
    const Json want = Json::parse(R"({
        "samples": ["", "", "", ""],
        "tracks": [
          {"number": 3, "name": "ab", "nameTail": "6364", "slot": 1, "offset": 0, "slices": 4, "volume": 128, "on": false, "steps": ""},
          {"number": 4, "nameBytes": "7878787878787878787878787878787878787878", "slot": 1, "offset": 0, "slices": 4, "volume": 128, "on": false, "steps": ""},
          {"number": 5, "name": "", "offset": 0, "slices": 4, "volume": 128, "on": false, "steps": "3-4", "stepValues": {"9": "4"},
           "stored": {"sample": 7, "filler": "00ee"}}
        ],
        "drumChannel": {"on": false, "steps": ""},
        "hiddenTrack": {"stored": {"volume": 300}},
        "reserved": "00005a",
        "stored": {"tempo": 1000}
    })");
    EXPECT_EQ(got, want) << got.dump(2);
    EXPECT_TRUE(roundTrips(bent));
}

// info --json and dump name the same fields alike and agree on their values.
TEST(SongTextDump, SharesInfosNames) {
    const fs::path run = GARNOVE_RUN_DIR;
    const ToolRun info = runTool({"info", "demo.lll", "--json"}, run);
    const ToolRun dump = runTool({"dump", "demo.lll"}, run);
    ASSERT_EQ(info.status, 0);
    ASSERT_EQ(dump.status, 0) << dump.err;
    const Json reported = Json::parse(info.out);
    const Json dumped = Json::parse(dump.out);
    EXPECT_EQ(reported["tempo"], dumped["tempo"]);
    for (int s = 0; s < slotCount; ++s) EXPECT_EQ(reported["samples"][s]["name"], dumped["samples"][s]);
    ASSERT_EQ(reported["tracks"].size(), dumped["tracks"].size());
    for (std::size_t i = 0; i < dumped["tracks"].size(); ++i) {
        const Json& a = reported["tracks"][i];
        const Json& b = dumped["tracks"][i];
        for (const char* key : {"number", "name", "slot", "offset", "slices", "volume", "on"})
            EXPECT_EQ(a[key], b[key]) << key;
        std::string steps;
        for (const Json& run : a["steps"]) {
            const int first = run[0], last = run[1];
            steps +=
                (steps.empty() ? "" : ", ") + std::to_string(first) + (first == last ? "" : "-" + std::to_string(last));
        }
        EXPECT_EQ(steps, b["steps"].get<std::string>()) << "track " << b["number"];
    }
}

TEST(SongTextBuild, EveryRefusalNamesItsKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"tracks": [{"number": 1, "slot": 5}]})", "track 1: slot: 5 is outside 1 to 4"},
        {R"({"tracks": [{"number": 1, "slot": 0}]})", "track 1: slot: 0 is outside 1 to 4"},
        {R"({"tracks": [{"number": 2, "volume": -1}]})", "track 2: volume: -1 is outside 0 to 255"},
        {R"({"tracks": [{"number": 2, "volume": 256}]})", "track 2: volume: 256 is outside 0 to 255"},
        {R"({"tracks": [{"number": 3, "name": "twenty characters!!!"}]})",
         "track 3: name: \"twenty characters!!!\" is 20 bytes long; a name holds at most 19"},
        {R"({"tracks": [{"number": 4, "steps": "0-1024"}]})", "track 4: steps: step 1024 is outside 0 to 1023"},
        {R"({"tracks": [{"number": 4, "steps": "5-3"}]})", "track 4: steps: \"5-3\" runs backwards"},
        {R"({"tracks": [{"number": 4, "steps": "1,,2"}]})",
         "track 4: steps: \"\" is not a step or a range of steps such as 0-15"},
        {R"({"tracks": [{"number": 4, "steps": "-1"}]})",
         "track 4: steps: \"-1\" is not a step or a range of steps such as 0-15"},
        {R"({"tracks": [{"number": 4, "steps": [1, 2]}]})",
         "track 4: steps: takes steps as a string such as \"0-15, 32\", not [1,2]"},
        {R"({"colour": "red"})", "unknown key \"colour\"; the keys here are tempo, samples, tracks, drumChannel, "
                                 "hiddenTrack, reserved, stored"},
        {R"({"tracks": [{"number": 1, "mute": true}]})",
         "track 1: unknown key \"mute\"; the keys here are number, track, name, nameTail, nameBytes, slot, offset, "
         "slices, volume, on, steps, stepValues, stored"},
        {R"({"tracks": [{"number": 7}, {"track": 7}]})", "tracks[1]: track 7 is given twice"},
        {R"({"tracks": [{"number": 7, "track": 7}]})", "tracks[0]: track: given twice, also as number"},
        {R"({"tracks": [{"slot": 1}]})", "tracks[0]: has no number; each track needs its number, 1 to 40"},
        {R"({"tracks": [{"number": 41}]})", "tracks[0]: number: 41 is outside 1 to 40"},
        {R"({"tracks": [{"number": 1.5}]})", "tracks[0]: number: takes a whole number from 1 to 40, not 1.5"},
        {R"({"tempo": 1000})", "tempo: 1000 is outside 15 to 999"},
        {R"({"tempo": "fast"})", "tempo: takes a whole number from 15 to 999, not \"fast\""},
        {R"({"tempo": 99999999999999999999})", "tempo: takes a whole number from 15 to 999, not 1e+20"},
        {R"({"tempo": 96, "stored": {"tempo": 5}})", "tempo: given twice, also as stored.tempo"},
        {R"({"tempo": 96, "tempo": 97})", "the key \"tempo\" is given twice in one object"},
        {R"({"samples": ["a", "b", "c", "d", "e"]})", "samples: 5 names; there are 4 sample slots"},
        {R"({"samples": ["", "a-name-of-twenty.wav"]})",
         "samples: slot 2: name: \"a-name-of-twenty.wav\" is 20 bytes long; a name holds at most 19"},
        {R"({"samples": [7]})", "samples: slot 1: takes a name, or an object of name, nameTail or nameBytes, not 7"},
        {R"({"tracks": [{"number": 1, "slices": 3}]})", "track 1: slices: 3 is not one of 1, 2, 4, 8, 16, 32"},
        {R"({"tracks": [{"number": 1, "offset": 6}]})", "track 1: offset: 6 is not a multiple of 4 (one frame)"},
        {R"({"tracks": [{"number": 1, "on": 1}]})", "track 1: on: takes true or false, not 1"},
        {R"({"tracks": [{"number": 1, "name": "a\u0000b"}]})", "track 1: name: holds a NUL character"},
        {R"({"tracks": [{"number": 1, "name": "a", "nameBytes": "61"}]})",
         "track 1: nameBytes: is the whole name field; leave out name and nameTail"},
        {R"({"tracks": [{"number": 1, "name": "abc", "nameTail": "0102030405060708090a0b0c0d0e0f1011"}]})",
         "track 1: nameTail: holds 17 bytes; there is room for 16"},
        {R"({"drumChannel": {"stored": {"filler": "0g"}}})", "drumChannel: stored.filler: 'g' is not a hex digit"},
        {R"({"reserved": "abc"})", "reserved: has an odd number of hex digits"},
        {R"({"tracks": [{"number": 1, "steps": "1", "stepValues": {"7": "2"}}]})",
         "track 1: stepValues: \"7\": step 2 is not among the steps"},
        {R"({"tracks": [{"number": 1, "steps": "1", "stepValues": {"1": "1"}}]})",
         "track 1: stepValues: the key \"1\" is not a step value from 2 to 255"},
        {R"({"tracks": [{"number": 1, "steps": "1", "stepValues": {"7": "1", "8": "1"}}]})",
         "track 1: stepValues: \"8\": step 1 has a value already"},
        {R"({"tracks": [{"number": 1, "stored": {"on": 256}}]})", "track 1: stored.on: 256 is outside 0 to 255"},
        {R"({"tracks": [{"number": 1, "stored": {"colour": 1}}]})",
         "track 1: stored: unknown key \"colour\"; the keys here are sample, offset, length, volume, on, drumFlag, "
         "filler"},
        {R"([])", "a song is one JSON object {...}, not []"},
        {R"({"tempo": [[[[[[[[[[1]]]]]]]]]]})", "values nested 9 deep; a song nests at most 4"},
        {R"({"tempo": 1e400})", "line 1, column 11: the number 1e400 is too large for any value of a song"},
        {"{\"tracks\": [{\"number\": 1,\n  \"offset\": -2E+999}]}",
         "line 2, column 13: the number -2E+999 is too large for any value of a song"},
        {R"({"samples": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41]})",
         "the list in the value of \"samples\" holds more than 40 values; no list of a song holds so many"},
        {"{\n  \"tempo\": 96,\n  \"tracks\": [{\"number\": 1,, }]\n}",
         "line 3, column 27: syntax error while parsing object key - unexpected ','; expected string literal"},
        {"{\"samples\": [\"\xff\"]}", "line 1, column 15: syntax error while parsing value - invalid string: "
                                      "ill-formed UTF-8 byte; last read: '\"\\xff'"},
        {"", "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
             "literal"},
    };
    // The place a refusal after parsing names is the next test's; here the reasons.
    for (const Case& c : cases) EXPECT_EQ(withoutPlace(refusalOf(c.text), c.error), c.error) << c.text;
}

// A value refused after parsing is named by the line and column where it begins in the text
// (an unknown key, and a step value's key, by where the key begins); each row's place is
// counted by hand. Refusals made while parsing (a key given twice, nesting) name no place.
TEST(SongTextBuild, RefusalsNameTheLineAndColumnOfTheValue) {
    const std::string song = "{\n"
                             "  \"tempo\": 96,\n"
                             "  \"samples\": [\"beat.wav\", %s],\n"
                             "  \"tracks\": [\n"
                             "    {\"number\": 1, \"steps\": \"0-3\"},\n"
                             "    {\"number\": 2, %s}\n"
                             "  ]%s\n"
                             "}\n";
    const auto songWith = [&](const char* sample, const char* track, const char* tail) {
        char text[512];
        std::snprintf(text, sizeof text, song.c_str(), sample, track, tail);
        return std::string(text);
    };
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {songWith("\"b.wav\"", "\"slot\": 5", ""), "line 6, column 27: track 2: slot: 5 is outside 1 to 4"},
        {songWith("\"b.wav\"", "\"volume\":   -1", ""), "line 6, column 31: track 2: volume: -1 is outside 0 to 255"},
        {songWith("\"b.wav\"", "\"mute\": true", ""),
         "line 6, column 19: track 2: unknown key \"mute\"; the keys here are number, track, name, nameTail, "
         "nameBytes, slot, offset, slices, volume, on, steps, stepValues, stored"},
        {songWith("\"b.wav\"", "\"steps\": \"4-2\"", ""), "line 6, column 28: track 2: steps: \"4-2\" runs backwards"},
        {songWith("\"b.wav\"", "\"steps\": \"1\", \"stepValues\": {\"1\": \"1\"}", ""),
         "line 6, column 48: track 2: stepValues: the key \"1\" is not a step value from 2 to 255"},
        {songWith("\"b.wav\"", "\"stored\": {\"on\": 256}", ""),
         "line 6, column 36: track 2: stored.on: 256 is outside 0 to 255"},
        {songWith("\"twenty-characters!!!\"", "\"slot\": 1", ""),
         "line 3, column 27: samples: slot 2: name: \"twenty-characters!!!\" is 20 bytes long; a name holds at "
         "most 19"},
        {songWith("{\"name\": \"a\", \"nameTail\": \"0g\"}", "\"slot\": 1", ""),
         "line 3, column 53: samples: slot 2: nameTail: 'g' is not a hex digit"},
        {"{\"tracks\": [{\"number\": 7},\n {\"track\": 7}]}", "line 2, column 12: tracks[1]: track 7 is given twice"},
        {songWith("\"b.wav\"", "\"slot\": 1", ",\n  \"reserved\": \"abc\""),
         "line 8, column 15: reserved: has an odd number of hex digits"},
        {"[\"tempo\"]", "line 1, column 1: a song is one JSON object {...}, not [\"tempo\"]"},
        {"\xEF\xBB\xBF{\"tempo\": 5}", "line 1, column 14: tempo: 5 is outside 15 to 999"},
        {"{\"tempo\": 96, \"tempo\": 97}", "the key \"tempo\" is given twice in one object"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.text), c.error) << c.text;
}

// What a refusal quotes of the text is fit for a terminal line: JSON leaves DEL as it is, and a
// byte that is no hex digit may be a control character or part of a longer UTF-8 character.
TEST(SongTextBuild, RefusalsQuoteNoControlCharacters) {
    EXPECT_EQ(refusalOf("{\"temp\x7f\": 1}"), "line 1, column 2: unknown key \"temp\\u007f\"; the keys here are tempo, "
                                              "samples, tracks, drumChannel, hiddenTrack, reserved, stored");
    EXPECT_EQ(refusalOf(R"({"reserved": "\u0001a"})"), "line 1, column 14: reserved: '\\x01' is not a hex digit");
    EXPECT_EQ(refusalOf("{\"reserved\": \"\xc3\xa9\"}"), "line 1, column 14: reserved: '\\xc3' is not a hex digit");
}

TEST(SongTextBuild, PositionsCountLinesAndColumnsFromOne) {
    const std::string text = "ab\ncd\n\nef";
    EXPECT_EQ(lineAndColumn(text, 1), "line 1, column 1");
    EXPECT_EQ(lineAndColumn(text, 3), "line 1, column 3");
    EXPECT_EQ(lineAndColumn(text, 4), "line 2, column 1");
    EXPECT_EQ(lineAndColumn(text, 7), "line 3, column 1");
    EXPECT_EQ(lineAndColumn(text, 9), "line 4, column 2");
    EXPECT_EQ(lineAndColumn(text, 10), "line 4, column 3") << "the end of the text";
    EXPECT_EQ(lineAndColumn(text, 99), "line 4, column 3") << "past the end: just behind the last byte";
}

// The example of the manual, built and rendered, against the same song made in the instrument
// with its own commands: slot 1 loaded, the tempo down to 96, slices raised to 8, steps 0 to 7
// set, saved. Right after start-up the save equals the empty document.
TEST_F(SongText, TheHandWrittenExampleIsTheInstrumentsOwnSong) {
    fs::copy_file(fs::path(GARNOVE_RUN_DIR) / "fixedsys.ttf", folder / "fixedsys.ttf");
    writeWav(folder / "drum_sample.wav", drumFixture());
    writeWav(folder / "beat.wav", sampleFixture(120000, 3, 4));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(startUp(), startedUp);
    SDL_PauseAudio(1);
    saveSongAs("fresh");
    loadSampleNamed(0, "beat");
    for (int i = 0; i < 24; ++i) handleKey(SDLK_MINUS);
    cursorRow = 0;
    cursorCol = columnLoop;
    handleKey(SDLK_g);
    for (int step = 0; step < 8; ++step) {
        cursorCol = columnFirstStep + step;
        handleKey(SDLK_g);
    }
    saveSongAs("made");
    ASSERT_EQ(song.tempo, 96);

    std::ofstream(folder / "empty.json") << "{}";
    std::ofstream(folder / "example.json")
        << R"({"tempo": 96, "samples": ["beat.wav"], "tracks": [{"track": 1, "slot": 1, "slices": 8, "steps": "0-7"}]})";
    for (const char* name : {"empty", "example"}) {
        const ToolRun run = runTool({"build", std::string(name) + ".json", std::string(name) + ".lll"}, folder);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(sameAudio(fileBytes(folder / "empty.lll"), fileBytes(folder / "fresh.lll")));
    EXPECT_TRUE(sameAudio(fileBytes(folder / "example.lll"), fileBytes(folder / "made.lll")));
    for (const char* name : {"made", "example"}) {
        const ToolRun run = runTool({"render", std::string(name) + ".lll", std::string(name) + ".wav"}, folder);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const Bytes made = wavAudio(folder / "made.wav");
    EXPECT_EQ(made.size(), 8u * (loopLengthForTempo(96) / 16 * 4)) << "eight measures";
    EXPECT_TRUE(sameAudio(wavAudio(folder / "example.wav"), made));
}

// A refused text writes nothing and leaves an older file whole; a good one replaces it; the
// commands never write over what they read, and a short song file is dumped as it loads.
TEST_F(SongText, CommandsAndTheirFiles) {
    const Bytes old(100, 7);
    std::ofstream(folder / "bad.json") << R"({"tracks": [{"number": 1, "slot": 9}]})";
    std::ofstream(folder / "good.json") << R"({"tempo": 100})";
    std::ofstream(folder / "song.lll", std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 100);

    ToolRun run = runTool({"build", "bad.json", "song.lll"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "garnove-song: bad.json: line 1, column 35: track 1: slot: 9 is outside 1 to 4\n");
    EXPECT_EQ(fileBytes(folder / "song.lll"), old);
    EXPECT_EQ(runTool({"build", "bad.json", "none.lll"}, folder).status, 1);
    EXPECT_FALSE(fs::exists(folder / "none.lll"));

    run = runTool({"build", "good.json", "song.lll"}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    Song want;
    startUpRecord(want);
    want.tempo = 100;
    EXPECT_TRUE(sameAudio(fileBytes(folder / "song.lll"), bytesOf(want)));
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"bad.json", "good.json", "song.lll"})) << "no temporary file";

    EXPECT_EQ(runTool({"build", "good.json", "good.json"}, folder).err,
              "garnove-song: good.json: is the text being read; it is not written over\n");
    EXPECT_EQ(runTool({"dump", "song.lll", "song.lll"}, folder).status, 2);
    EXPECT_EQ(runTool({"dump", "missing.lll"}, folder).err, "garnove-song: missing.lll: No such file or directory\n");
    run = runTool({"dump", "good.json", "/no/such/folder/out.json"}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("/no/such/folder/out.json: cannot be written"), std::string::npos) << run.err;

    // 404 bytes: the names, the reserved bytes and the tempo; the rest is a fresh song's.
    Bytes shortFile = bytesOf(want);
    shortFile[0] = 'x';
    shortFile.resize(404);
    std::ofstream(folder / "short.lll", std::ios::binary).write(reinterpret_cast<const char*>(shortFile.data()), 404);
    run = runTool({"dump", "short.lll", "short.json"}, folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "garnove-song: short.lll: warning: 404 bytes, not 45260; read as the instrument reads it\n");
    want.sampleNames[0][0] = 'x';
    EXPECT_EQ(runTool({"build", "short.json", "short-whole.lll"}, folder).status, 0);
    EXPECT_TRUE(sameAudio(fileBytes(folder / "short-whole.lll"), bytesOf(want)));

    // To standard output, and from standard input.
    run = runTool({"dump", "song.lll"}, folder);
    EXPECT_EQ(run.out, songJson(imageOf(fileBytes(folder / "song.lll"))));
    std::ofstream(folder / "in.txt") << run.out;
    EXPECT_EQ(runTool({"build", "-", "piped.lll"}, folder, folder / "in.txt").status, 0);
    EXPECT_EQ(fileBytes(folder / "piped.lll"), fileBytes(folder / "song.lll"));
}

// Texts of the largest size build reads, in shapes that once cost time growing with the square
// of the text: each is answered (a run that hangs is ended after two minutes and fails).
TEST(SongTextBuild, TheLargestTextsOfAnyShapeAreAnswered) {
    const fs::path folder = makeScratchFolder("json");
    const std::size_t size = maxSongTextBytes - 64;
    std::string many = "{\"tracks\": [{}";
    while (many.size() < size) many += ",{}";
    std::string keys = "{\"tracks\": [{\"number\": 1, \"stepValues\": {";
    for (int k = 0; keys.size() < size; ++k) keys += (k ? ",\"" : "\"") + std::to_string(k) + "\": \"\"";
    std::string deep(size / 2, '[');
    const struct {
        const char* what;
        std::string text;
        const char* error; // what the message says after the file's name
    } rows[] = {
        {"many objects in one list", many + "]}",
         "the list in the value of \"tracks\" holds more than 40 values; no list of a song holds so many"},
        {"many keys in one object", keys + "}}]}",
         "the object in the value of \"stepValues\" has more than 256 keys; no object of a song has so many"},
        {"nested lists", deep + std::string(size / 2, ']'), "values nested 9 deep; a song nests at most 4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(folder / "big.json") << row.text;
        const ToolRun run = runProgram(GARNOVE_SONG_TOOL, {"build", "big.json", "out.lll"}, folder, {}, [] {
            alarm(120);
            return true;
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("garnove-song: big.json: ") + row.error + "\n");
    }
    fs::remove_all(folder);
}
