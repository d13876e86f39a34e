// Songs and folders from anyone, as the song tool prints them: every name, path and quoted byte
// reaches the terminal escaped, in messages and in reports alike.
#include "tests/cli/cliFixture.h"

#include <nlohmann/json.hpp>

#include "song/printable.h"

namespace {

// Nothing in `out` that a terminal acts on: escaping it as text again changes nothing.
::testing::AssertionResult terminalSafe(const std::string& out) {
    if (printableText(out, Printable::text) == out) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unescaped bytes in: " << printableText(out, Printable::text);
}

const char oscTitle[] = "\x1b]2;pwned\x07.wav"; // retitles the terminal
const char clearScreen[] = "\x1b[2J";           // clears it
const char c1Name[] = "\xc2\x9b"
                      "31m \xe2\x80\xae"
                      "3pm"; // CSI as UTF-8, a right-to-left override

class HostileNames : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        writeSmallSong(folder, 1);
        writeWav(folder / "drum_sample.wav", drumFixture());
        std::ofstream(folder / oscTitle) << "no WAV audio";
        Song record = smallSongRecord();
        std::snprintf(record.sampleNames[0], nameBytes, "%s", oscTitle);
        std::snprintf(record.trackNames[0], nameBytes, "%s", c1Name);
        record.trackNames[1][0] = '\x9b'; // a C1 control as a stray byte
        writeSongRecord(folder / "hostile.lll", record);
        fs::create_directories(folder / clearScreen);
        record = smallSongRecord();
        std::snprintf(record.sampleNames[0], nameBytes, "%s", "gone.wav");
        writeSongRecord(folder / clearScreen / "song.lll", record);
        std::ofstream(folder / "tail.json") << "{\"samples\": [{\"name\": \"a\", \"nameTail\": \"\\u001b0\"}]}";
    }
};

} // namespace

TEST_F(HostileNames, EveryMessageAndReportShowsThemEscaped) {
    const std::string inFolder = std::string(clearScreen) + "/song.lll";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string shown; // on standard error, or on standard output when the run succeeds
    } rows[] = {
        {"found at",
         {"render", "hostile.lll", "out.wav"},
         2,
         "garnove-song: \\x1b]2;pwned\\x07.wav: found at ./\\x1b]2;pwned\\x07.wav but not readable as WAV audio; "
         "track 1 plays in the steps rendered\n"},
        {"not found beside the song",
         {"render", inFolder, "out.wav"},
         2,
         "garnove-song: gone.wav: not found beside the song (\\x1b[2J) or in the current folder; track 1 plays"},
        {"the song's own path",
         {"info", std::string(clearScreen) + "/none.lll"},
         2,
         "garnove-song: \\x1b[2J/none.lll: No such file or directory\n"},
        {"a byte build quotes",
         {"build", "tail.json", "out.lll"},
         1,
         "garnove-song: tail.json: line 1, column 40: samples: slot 1: nameTail: '\\x1b' is not a hex digit\n"},
        {"info", {"info", "hostile.lll"}, 0, "\\xc2\\x9b31m \\xe2\\x80\\xae3pm"},
        {"info, the stray C1 byte", {"info", "hostile.lll"}, 0, "  2  \\x9b"},
        {"info, a sample found that does not load",
         {"info", "hostile.lll"},
         0,
         "  1  \\x1b]2;pwned\\x07.wav: found beside the song, ./\\x1b]2;pwned\\x07.wav"},
        {"info --json", {"info", "hostile.lll", "--json"}, 0, "\"name\":\"\\u009b31m \\u202e3pm\""},
        {"dump", {"dump", "hostile.lll"}, 0, "\"name\": \"\\u009b31m \\u202e3pm\""},
        {"dump, a stray byte as hex", {"dump", "hostile.lll"}, 0, "\"nameBytes\": \"9b6f75"},
        {"an option",
         {"render", "hostile.lll", "x.wav", "--format", oscTitle},
         1,
         "--format takes wav, flac, ogg or mp3, not '\\x1b]2;pwned\\x07.wav'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolRun run = runTool(row.args, folder);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(terminalSafe(run.out));
        EXPECT_TRUE(terminalSafe(run.err));
        const std::string& shown = row.status == 0 ? run.out : run.err;
        EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    EXPECT_FALSE(fs::exists(folder / "out.lll"));
}

// The escaped dump is the same song: build turns it back into the very bytes.
TEST_F(HostileNames, TheEscapedDumpBuildsTheSameSong) {
    ASSERT_EQ(runTool({"dump", "hostile.lll", "hostile.json"}, folder).status, 0);
    const ToolRun run = runTool({"build", "hostile.json", "again.lll"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileBytes(folder / "again.lll"), fileBytes(folder / "hostile.lll"));
    const nlohmann::json parsed = nlohmann::json::parse(fileText(folder / "hostile.json"));
    EXPECT_EQ(parsed["tracks"][0]["name"], c1Name);
}
