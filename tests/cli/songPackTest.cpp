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
    Song outside = smallSongRecord();
    std::snprintf(outside.sampleNames[0], nameBytes, "%s", "../alt.wav");
    writeSongRecord(songFolder / "outside.lll", outside);
    expectToolErrors(
        {
            {{"pack", "song/song.lll", "taken"}, 2, "garnove-song: taken/saw.wav: a different file is already there"},
            {{"pack", "song/song.lll", "plain"}, 2, "garnove-song: plain"},
            {{"pack", "song/outside.lll", "out"},
             2,
             "garnove-song: ../alt.wav: names a file outside the song's folder"},
            {{"pack", "song/none.lll", "out"}, 2, "garnove-song: song/none.lll: "},
            {{"pack", "song/song.lll"}, 1, "garnove-song: missing arguments\n\nUsage: garnove-song pack"},
            {{"pack", "song/song.lll", "out", "--measures", "3"}, 1, "garnove-song: unknown option '--measures'"},
        },
        folder, folder / "out");
    EXPECT_EQ(filesIn(folder / "taken"), std::set<std::string>{"saw.wav"});
    EXPECT_EQ(fileBytes(folder / "taken" / "saw.wav"), other);
}
