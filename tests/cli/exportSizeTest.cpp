// What render and stems say they will write before they start, and their refusal of a WAV
// export that the target file system has no room for.
#include "tests/cli/cliFixture.h"

#include <sched.h>
#include <sys/mount.h>

#include "audio/tempo.h"
#include "cli/exportSize.h"

TEST(ExportSize, LengthsAndSizes) {
    EXPECT_EQ(audioLengthText(0), "0:00.000");
    EXPECT_EQ(audioLengthText(176400), "0:01.000");
    EXPECT_EQ(audioLengthText(176400ull * 64 + 176), "1:04.000") << "a part of a millisecond is not rounded up";
    EXPECT_EQ(audioLengthText(176400ull * 3600), "60:00.000");
    EXPECT_EQ(byteSizeText(999), "999 bytes (1.0 kB)");
    EXPECT_EQ(byteSizeText(11289724), "11289724 bytes (11.3 MB)");
    EXPECT_EQ(byteSizeText(1445068968), "1445068968 bytes (1.4 GB)");
    EXPECT_EQ(exportFileBytes(wavFormat, 1000), 1000u + 44 + 100);
    EXPECT_EQ(exportFileBytes(flacFormat, 1000), 0u);
}

namespace {

std::string smallFolder; // where the next run puts its small file system

// The tool in a mount namespace of its own, with a tmpfs of 1 MB over smallFolder.
bool inSmallFileSystem() {
    if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", smallFolder.c_str(), "tmpfs", 0, "size=1m") == 0)
        return true;
    std::perror("a tmpfs in a mount namespace of its own");
    return false;
}

// Whether this process may make a mount namespace of its own (root, with CAP_SYS_ADMIN), tried
// in a child so that this one keeps its own.
bool mayMount() {
    const pid_t child = fork();
    if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ExportPlan : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        writeSmallSong(folder, 1);
        writeWav(folder / "drum_sample.wav", drumFixture());
    }
};

} // namespace

// The size said before a WAV render is the size of the file it writes.
TEST_F(ExportPlan, TheSizeSaidIsTheSizeWritten) {
    const uint64_t measure = loopLengthForTempo(smallTempo) / 16 * 4;
    ToolRun run = runTool({"render", "song.lll", "out.wav"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const uint64_t size = fs::file_size(folder / "out.wav");
    EXPECT_EQ(run.out,
              "rendering 8 measures (" + audioLengthText(8 * measure) + ") into out.wav: " + byteSizeText(size) + "\n");
    run = runTool({"stems", "song.lll", "stems", "--measures", "3", "--format", "flac"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "rendering 4 stems of 3 measures (" + audioLengthText(3 * measure) + ") into stems as flac\n");
    run = runTool({"stems", "song.lll", "wav"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "rendering 5 stems of 8 measures (" + audioLengthText(8 * measure) +
                           ") into wav: " + byteSizeText(size) + " each, " + byteSizeText(5 * size) + " in all\n");
}

// A song of 45 kB at tempo 15 with a step at 1023 renders 1.4 GB of WAV by default: into a
// file system of 1 MB, render and stems say so and write nothing. The tool runs in a mount
// namespace of its own with a small tmpfs over the folder.
TEST_F(ExportPlan, AWavThatCannotFitIsRefusedBeforeItStarts) {
    if (!mayMount()) GTEST_SKIP() << "no mount namespace of our own here (needs root)";
    Song record = smallSongRecord();
    record.tempo = 15;
    record.tracks[0].pattern[1023] = 1;
    writeSongRecord(folder / "long.lll", record);
    fs::create_directories(folder / "small");
    smallFolder = (folder / "small").string();
    const uint64_t audio = uint64_t{1024} * (loopLengthForTempo(15) / 16 * 4);
    const struct {
        std::vector<std::string> args;
        std::string error;
    } rows[] = {
        {{"render", "long.lll", "small/long.wav"},
         "garnove-song: small/long.wav: needs " + byteSizeText(audio + 144) +
             ", and the file system there has 1048576 bytes (1.0 MB) free; nothing is written\n"},
        {{"stems", "long.lll", "small/stems"},
         "garnove-song: small/stems: needs " + byteSizeText(5 * (audio + 144)) +
             ", and the file system there has 1048576 bytes (1.0 MB) free; nothing is written\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const ToolRun run = runProgram(GARNOVE_SONG_TOOL, row.args, folder, {}, inSmallFileSystem);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, row.error);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(fs::is_empty(folder / "small"));
}
