// stems and pack into folders that others can write, as an ordinary user meets them: a link,
// FIFO or folder planted where a stem or packed file goes is refused at once, naming it, with
// nothing written through it and nothing made outside DIR; a run that fails part-way leaves no
// stem or copy of its own and no folder it made.
#include "tests/cli/cliFixture.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr uid_t user = 65534; // an unprivileged user and group, for the tests that run as root

// The tool as that user (as the user the tests run as, when that is not root), ended by
// SIGALRM should it hang, so that a wait for good fails its test.
bool becomeUser() {
    alarm(120);
    return geteuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0);
}

ToolRun runToolAs(const std::vector<std::string>& args, const fs::path& cwd, bool (*inChild)() = becomeUser) {
    return runProgram(GARNOVE_SONG_TOOL, args, cwd, {}, inChild);
}

// Everything in the scratch folder handed to that user.
void handOver(const fs::path& top) {
    if (geteuid() != 0) return;
    ASSERT_EQ(lchown(top.c_str(), user, user), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const char victimText[] = "the user's own file\n";

class HostileFolders : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        writeSmallSong(folder, 1);
        writeWav(folder / "drum_sample.wav", drumFixture());
        fs::create_directories(folder / "elsewhere");
        std::ofstream(folder / "elsewhere" / "victim.txt") << victimText;
        // The same song with its first sample in a folder of its own.
        fs::create_directories(folder / "sub");
        writeWav(folder / "sub" / "ramp.wav", sampleFixture(90000, 0, 1));
        Song record = smallSongRecord();
        std::snprintf(record.sampleNames[0], nameBytes, "%s", "sub/ramp.wav");
        writeSongRecord(folder / "subsong.lll", record);
    }
    // A fresh DIR holding one planted entry; "" plants nothing.
    void plant(const fs::path& dir, const std::string& name, char kind, const std::string& points = "") {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path at = dir / name;
        if (kind == 'l') fs::create_symlink(points, at);
        if (kind == 'p') {
            ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
        }
        if (kind == 'd') fs::create_directories(at / "inside");
        handOver(folder);
    }
    void expectVictimAlone() {
        EXPECT_EQ(fileText(folder / "elsewhere" / "victim.txt"), victimText);
        EXPECT_EQ(entriesOf(folder / "elsewhere"), std::vector<std::string>{"victim.txt"});
    }
};

struct Planted {
    const char* what;
    std::vector<std::string> args;
    const char* name;   // below DIR, "out"
    char kind;          // 'l' a symbolic link, 'p' a FIFO, 'd' a folder
    const char* points; // where a link points
    const char* reason;
};

} // namespace

TEST_F(HostileFolders, NothingIsWrittenThroughWhatStandsWhereAFileGoes) {
    const std::vector<std::string> stems = {"stems", "song.lll", "out"};
    const std::vector<std::string> pack = {"pack", "song.lll", "out"};
    const Planted rows[] = {
        {"stems: a link to another file", stems, "01-ramp.wav", 'l', "../elsewhere/victim.txt", "is a symbolic link"},
        {"stems: a dangling link", stems, "drum.wav", 'l', "../elsewhere/new.wav", "is a symbolic link"},
        {"stems: a FIFO", stems, "02-loud_saw.wav", 'p', "", "is a FIFO"},
        {"stems: a folder", stems, "03-cut_up.wav", 'd', "", "is a folder"},
        {"pack: a link to another file", pack, "saw.wav", 'l', "../elsewhere/victim.txt", "is a symbolic link"},
        {"pack: a link for the song", pack, "song.lll", 'l', "../elsewhere/new.lll", "is a symbolic link"},
        {"pack: a FIFO", pack, "alt.wav", 'p', "", "is a FIFO"},
        {"pack: a link for a folder of the song's",
         {"pack", "subsong.lll", "out"},
         "sub",
         'l',
         "../elsewhere",
         "is a symbolic link"},
    };
    for (const Planted& row : rows) {
        SCOPED_TRACE(row.what);
        plant(folder / "out", row.name, row.kind, row.points);
        const ToolRun run = runToolAs(row.args, folder);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("garnove-song: out/") + row.name + ": " + row.reason +
                               "; nothing is written through it\n");
        EXPECT_EQ(entriesOf(folder / "out"), std::vector<std::string>{row.name}) << "nothing else made in DIR";
        expectVictimAlone();
    }
}

// A sample the song names where a stem goes is one of the render's inputs: refused, untouched.
TEST_F(HostileFolders, StemsNeverReplaceASampleTheyAreRenderedFrom) {
    fs::copy_file(folder / "saw.wav", folder / "02-loud_saw.wav");
    Song record = smallSongRecord();
    std::snprintf(record.sampleNames[1], nameBytes, "%s", "02-loud_saw.wav");
    writeSongRecord(folder / "named.lll", record);
    const Bytes sample = fileBytes(folder / "saw.wav");
    const ToolRun run = runTool({"stems", "named.lll", "."}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "garnove-song: ./02-loud_saw.wav: is a file the stems are rendered from; it is not written over\n");
    EXPECT_EQ(fileBytes(folder / "02-loud_saw.wav"), sample);
    EXPECT_FALSE(fs::exists(folder / "01-ramp.wav"));
}

// A run that fails once it has begun to write takes away what it made: here every file may
// hold 300 kB at most, fewer than a stem's bytes or the largest sample's. pack has copied the
// song and made the folder "sub" by then.
TEST_F(HostileFolders, AFailedRunLeavesNoFileOrFolderOfItsOwn) {
    const auto smallFiles = [] {
        signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        const rlimit limit{300000, 300000};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0 && becomeUser();
    };
    fs::create_directories(folder / "used");
    std::ofstream(folder / "used" / "05-old.wav") << "an older stem";
    handOver(folder);
    for (const char* command : {"stems", "pack"}) {
        SCOPED_TRACE(command);
        for (const char* dir : {"used", "new/deeper"}) {
            SCOPED_TRACE(dir);
            const ToolRun run = runToolAs({command, "subsong.lll", dir}, folder, smallFiles);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
            EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
            EXPECT_EQ(entriesOf(folder / "used"), std::vector<std::string>{"05-old.wav"});
            EXPECT_FALSE(fs::exists(folder / "new")) << "no folder of its own";
        }
    }
    EXPECT_EQ(fileText(folder / "used" / "05-old.wav"), "an older stem");
}

// stems into a folder that holds stems of an earlier run: the new ones are written, and the
// older ones it did not write are named and left as they are.
TEST_F(HostileFolders, StemsNameTheOlderStemsTheyLeave) {
    fs::create_directories(folder / "used");
    for (const char* name : {"05-old.wav", "drum.flac", "notes.txt", "41.wav"})
        std::ofstream(folder / "used" / name) << name;
    handOver(folder);
    const ToolRun run = runToolAs({"stems", "song.lll", "used"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("rendering 5 stems of 8 measures", 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1),
              "left 2 older stems in used as they were: 05-old.wav, drum.flac\n");
    EXPECT_EQ(entriesOf(folder / "used"),
              (std::vector<std::string>{"01-ramp.wav", "02-loud_saw.wav", "03-cut_up.wav", "05-old.wav", "10-late.wav",
                                        "41.wav", "drum.flac", "drum.wav", "notes.txt"}));
    EXPECT_EQ(fileText(folder / "used" / "drum.flac"), "drum.flac");
}

// stems stopped by SIGINT or SIGTERM while its workers render: the program ends as the signal
// ends it, and leaves neither a stem, nor its folder of its own, nor the DIR it made.
TEST_F(HostileFolders, AnInterruptedStemsLeavesNothing) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path out = folder / "said.txt";
        const pid_t tool = fork();
        if (tool == 0) {
            const int said = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (said < 0 || chdir(folder.c_str()) != 0) _exit(127);
            dup2(said, STDOUT_FILENO);
            // An hour of Ogg Vorbis a stem: far longer than the moment before the signal.
            execl(GARNOVE_SONG_TOOL, GARNOVE_SONG_TOOL, "stems", "song.lll", "new/stems", "--format", "ogg",
                  "--measures", "4000", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(tool, 0);
        // Once it has said what it will write, its workers are at work.
        for (int waited = 0; waited < 500 && fileText(out).empty(); ++waited) usleep(10000);
        usleep(200000);
        ASSERT_TRUE(fs::exists(folder / "new" / "stems"));
        kill(tool, signal);
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(folder / "new"));
    }
}
