// garnove-song pack: what it copies from where, what it refuses, and that the packed folder
// stands alone (info finds everything beside the song, render plays the same).
#include "tests/cli/cliFixture.h"

#include <set>

#include <nlohmann/json.hpp>

#include "audio/tempo.h"

namespace {

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The small song in `folder`/song with ramp.wav and saw.wav beside it, and alt.wav and the
// drum sample in `folder` itself, the current folder of the runs.
class SongPack : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        songFolder = folder / "song";
        fs::create_directories(songFolder);
        writeSmallSong(songFolder, 1);
        fs::rename(songFolder / "alt.wav", folder / "alt.wav");
        writeWav(folder / "drum_sample.wav", drumFixture());
    }
    fs::path songFolder;
};

} // namespace

TEST_F(SongPack, CopiesEverythingTheSongNeedsAndPlaysTheSame) {
    ToolRun run = runTool({"pack", "song/song.lll", "packed"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "copied song.lll from song/song.lll\n"
                       "copied ramp.wav from song/ramp.wav\n"
                       "copied saw.wav from song/saw.wav\n"
                       "copied alt.wav from alt.wav\n"
                       "copied drum_sample.wav from drum_sample.wav\n"
                       "rendered 8 measures from packed/song.lll and from song/song.lll: identical, " +
                           std::to_string(8 * (loopLengthForTempo(smallTempo) / 16 * 4)) + " bytes\n");
    EXPECT_EQ(filesIn(folder / "packed"),
              (std::set<std::string>{"song.lll", "ramp.wav", "saw.wav", "alt.wav", "drum_sample.wav"}));
    const std::pair<fs::path, const char*> copies[] = {{songFolder / "song.lll", "song.lll"},
                                                       {songFolder / "ramp.wav", "ramp.wav"},
                                                       {songFolder / "saw.wav", "saw.wav"},
                                                       {folder / "alt.wav", "alt.wav"},
                                                       {folder / "drum_sample.wav", "drum_sample.wav"}};
    for (const auto& [source, name] : copies) EXPECT_EQ(fileBytes(folder / "packed" / name), fileBytes(source)) << name;

    // The folder stands alone: moved elsewhere, info finds every file beside the song, and it
    // renders what the song rendered where it was.
    fs::rename(folder / "packed", fs::temp_directory_path() / (folder.filename().string() + "-packed"));
    const fs::path away = fs::temp_directory_path() / (folder.filename().string() + "-packed");
    run = runTool({"info", (away / "song.lll").string(), "--json"}, away);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json info = nlohmann::json::parse(run.out);
    for (const auto& sample : info["samples"]) {
        if (!sample["empty"].get<bool>()) {
            EXPECT_EQ(sample["where"], "beside the song") << sample;
        }
    }
    EXPECT_EQ(info["drumSample"]["where"], "beside the song");
    ASSERT_EQ(runTool({"render", (away / "song.lll").string(), (folder / "away.wav").string()}, away).status, 0);
    ASSERT_EQ(runTool({"render", "song/song.lll", "here.wav"}, folder).status, 0);
    EXPECT_TRUE(sameAudio(wavAudio(folder / "away.wav"), wavAudio(folder / "here.wav")));

    // Packing into the folder again keeps what is there.
    run = runTool({"pack", "song/song.lll", away.string()}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("copied"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kept saw.wav: already in " + away.string() + "\n"), std::string::npos) << run.out;
    fs::remove_all(away);
}

// A sample that nothing playing needs may be missing; one that a playing track needs may not.
TEST_F(SongPack, MissingSamples) {
    Song record = smallSongRecord();
    std::snprintf(record.sampleNames[3], nameBytes, "%s", "gone.wav"); // slot 4: track 5 plays it
    writeSongRecord(songFolder / "song.lll", record);
    ToolRun run = runTool({"pack", "song/song.lll", "needed"}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("garnove-song: gone.wav: not found", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("track 5 plays"), std::string::npos) << run.err;
    EXPECT_EQ(run.err, runTool({"render", "song/song.lll", "out.wav"}, folder).err) << "as render fails";
    EXPECT_FALSE(fs::exists(folder / "needed"));

    record.tracks[4].volume = 0;
    writeSongRecord(songFolder / "song.lll", record);
    run = runTool({"pack", "song/song.lll", "unneeded"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("missing gone.wav: not found beside the song or in the current folder; no track plays it\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(folder / "unneeded" / "gone.wav"));
    EXPECT_TRUE(fs::exists(folder / "unneeded" / "song.lll"));
}

// A different file by the same name is never written over, and nothing is copied then; a file
// that cannot be placed inside the folder is refused when a playing track needs it.
TEST_F(SongPack, Refusals) {
    fs::create_directories(folder / "taken");
    writeWav(folder / "taken" / "saw.wav", sampleFixture(1000, 9, 1));
    const Bytes other = fileBytes(folder / "taken" / "saw.wav");
    std::ofstream(folder / "plain") << "a file";
    expectToolErrors(
        {
            {{"pack", "song/song.lll", "taken"}, 2, "garnove-song: taken/saw.wav: a different file is already there"},
            {{"pack", "song/song.lll", "plain"}, 2, "garnove-song: plain"},
            {{"pack", "song/none.lll", "out"}, 2, "garnove-song: song/none.lll: "},
            {{"pack", "song/song.lll"}, 1, "garnove-song: missing arguments\n\nUsage: garnove-song pack"},
            {{"pack", "song/song.lll", "out", "--measures", "3"}, 1, "garnove-song: unknown option '--measures'"},
        },
        folder, folder / "out");
    EXPECT_EQ(filesIn(folder / "taken"), std::set<std::string>{"saw.wav"});
    EXPECT_EQ(fileBytes(folder / "taken" / "saw.wav"), other);
}

// A sample named through "../" or by an absolute path is copied in under its own name (another
// name when that one is taken), and the packed song names it so: the pack stands alone.
TEST_F(SongPack, SamplesFromOutsideTheSongsFolderComeInUnderTheirOwnNames) {
    fs::create_directories(folder / "other");
    writeWav(folder / "other" / "saw.wav", sampleFixture(120000, 5, 1)); // not the saw.wav beside the song
    char outside[] = "/tmp/gXXXXXX"; // short enough for a name field with the file in it
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string absolute = std::string(outside) + "/s.wav";
    writeWav(absolute, sampleFixture(50000, 7, 1));
    Song record = smallSongRecord();
    std::snprintf(record.sampleNames[0], nameBytes, "%s", "../alt.wav");       // tracks 1 and 4
    std::snprintf(record.sampleNames[2], nameBytes, "%s", "../other/saw.wav"); // track 3
    std::snprintf(record.sampleNames[3], nameBytes, "%s", absolute.c_str());   // track 5
    writeSongRecord(songFolder / "song.lll", record);
    ToolRun run = runTool({"pack", "song/song.lll", "packed"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.rfind("rendered")),
              "copied song.lll from song/song.lll\n"
              "copied ../alt.wav from song/../alt.wav as alt.wav, the packed song's name\n"
              "copied saw.wav from song/saw.wav\n"
              "copied ../other/saw.wav from song/../other/saw.wav as saw-2.wav, the packed song's name\n"
              "copied " +
                  absolute + " from " + absolute +
                  " as s.wav, the packed song's name\n"
                  "copied drum_sample.wav from drum_sample.wav\n");
    EXPECT_NE(run.out.find(": identical, "), std::string::npos) << run.out;
    EXPECT_EQ(filesIn(folder / "packed"),
              (std::set<std::string>{"song.lll", "alt.wav", "saw.wav", "saw-2.wav", "s.wav", "drum_sample.wav"}));
    EXPECT_EQ(fileBytes(folder / "packed" / "saw-2.wav"), fileBytes(folder / "other" / "saw.wav"));
    // The packed song is the song with three names changed, and nothing else.
    Song packed = record;
    const char* names[] = {"alt.wav", "saw.wav", "saw-2.wav", "s.wav"};
    for (int s = 0; s < slotCount; ++s) {
        std::memset(packed.sampleNames[s], 0, nameBytes);
        std::snprintf(packed.sampleNames[s], nameBytes, "%s", names[s]);
    }
    const Bytes want(reinterpret_cast<const uint8_t*>(&packed), reinterpret_cast<const uint8_t*>(&packed + 1));
    EXPECT_EQ(fileBytes(folder / "packed" / "song.lll"), want);

    // Elsewhere, with nothing of the old places beside it, it renders as the song did.
    const fs::path away = fs::temp_directory_path() / (folder.filename().string() + "-away");
    fs::rename(folder / "packed", away);
    ASSERT_EQ(runTool({"render", "song.lll", (folder / "away.wav").string()}, away).status, 0);
    ASSERT_EQ(runTool({"render", "song/song.lll", "here.wav"}, folder).status, 0);
    EXPECT_TRUE(sameAudio(wavAudio(folder / "away.wav"), wavAudio(folder / "here.wav")));
    fs::remove_all(away);
    fs::remove_all(outside);
}

// Whatever a slot names, only a file that loads as a WAV sample is ever copied: a private file
// beside the song, in a folder below it, through "../" or in the current folder only is left
// out and listed so; when a playing track needs it the pack fails as render does.
TEST_F(SongPack, OnlyWavSamplesAreEverCopied) {
    const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    fs::create_directories(songFolder / "cur");
    std::ofstream(songFolder / "id_rsa") << secret;
    std::ofstream(songFolder / "cur" / "id_rsa") << secret;
    std::ofstream(folder / "up_rsa") << secret;
    std::ofstream(folder / "here_rsa") << secret;
    struct Row {
        const char* name;
        const char* shownAt; // where it was found
    } rows[] = {
        {"id_rsa", "song/id_rsa"},
        {"cur/id_rsa", "song/cur/id_rsa"},
        {"../up_rsa", "song/../up_rsa"},
        {"here_rsa", "here_rsa"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Song record = smallSongRecord();
        std::snprintf(record.sampleNames[3], nameBytes, "%s", row.name); // slot 4: track 5 plays it
        record.tracks[4].volume = 0;
        writeSongRecord(songFolder / "song.lll", record);
        ToolRun run = runTool({"pack", "song/song.lll", "packed"}, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("left out ") + row.name + ": " + row.shownAt +
                               " is not a WAV sample the instrument loads; only samples are copied\n"),
                  std::string::npos)
            << run.out;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "packed"))
            if (entry.is_regular_file()) {
                EXPECT_NE(fileText(entry.path()), secret) << entry.path();
            }
        EXPECT_EQ(filesIn(folder / "packed"),
                  (std::set<std::string>{"song.lll", "ramp.wav", "saw.wav", "alt.wav", "drum_sample.wav"}));
        fs::remove_all(folder / "packed");

        record.tracks[4].volume = 128;
        writeSongRecord(songFolder / "song.lll", record);
        run = runTool({"pack", "song/song.lll", "packed"}, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("not readable as WAV audio; track 5 plays"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "packed"));
    }
}
