// How render and stems put their files in place, as a user meets it: a full disk (a small
// tmpfs of the test's own), an interrupted render, files and folders an ordinary user may or may
// not write, links, pipes and standard output, the bound on --measures, and the tags other
// programs read (metaflac, vorbiscomment, ffprobe).
#include "tests/cli/cliFixture.h"

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

constexpr uid_t user = 65534; // an unprivileged user and group, for the tests that run as root

// Drops to that user in a child about to start the tool (nothing to do when the tests do not
// run as root).
bool becomeUser() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0;
}

ToolRun runToolAsUser(const std::vector<std::string>& args, const fs::path& cwd) {
    return runProgram(GARNOVE_SONG_TOOL, args, cwd, {}, becomeUser);
}

ToolRun shell(const std::string& command, const fs::path& cwd) { return runProgram("/bin/sh", {"-c", command}, cwd); }

// Every regular file below `folder`, by its path from there, sorted.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

const Bytes olderBytes(50000, 0x5A);

void writeOlder(const fs::path& path, mode_t mode) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(olderBytes.data()), olderBytes.size());
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

using OutputFiles = ScratchFolder;

} // namespace

// Every format, render and stems, with and without an older file in place, onto a file system
// of 64 KiB, with room for none of them (the older file takes 50,000 bytes): status 2 with the
// reason in one line (for WAV the room it lacks, found before it starts), no file but the older
// one, which keeps its bytes and mode.
TEST_F(OutputFiles, AFullDiskLeavesNoPartialFile) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of our own here (needs root): " << std::strerror(errno);
    copyDemo(folder);
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{disk};
    enum Older { none, oneName, twoNames }; // two: a hard link, written in place
    for (const char* format : {"wav", "flac", "ogg", "mp3"})
        for (const bool stems : {false, true})
            for (const Older older : {none, oneName, twoNames}) {
                SCOPED_TRACE(std::string(format) + (stems ? " stems" : " render") +
                             (older == none      ? ""
                              : older == oneName ? " over an older file"
                                                 : " over a hard link"));
                for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
                const std::string out = stems ? "disk/stems" : std::string("disk/out.") + format;
                const fs::path olderFile =
                    stems ? folder / "disk/stems" / (std::string("01-groove.") + format) : folder / out;
                std::vector<std::string> left;
                if (older != none) {
                    fs::create_directories(olderFile.parent_path());
                    writeOlder(olderFile, 0600);
                    left.push_back(fs::relative(olderFile, disk).string());
                }
                if (older == twoNames) {
                    fs::create_hard_link(olderFile, disk / "other-name");
                    left.push_back("other-name");
                }
                std::sort(left.begin(), left.end());
                const ToolRun run = runTool({stems ? "stems" : "render", "demo.lll", out, "--format", format}, folder);
                EXPECT_EQ(run.status, 2);
                // A WAV file's size is known before it is rendered, so it is refused before a byte
                // is written; the encoded formats find the full disk as they write.
                const bool wav = std::string(format) == "wav";
                EXPECT_NE(run.err.find(wav ? " free; nothing is written\n"
                                           : ": cannot be written: No space left on device\n"),
                          std::string::npos)
                    << run.err;
                EXPECT_EQ(lineCount(run.err), 1) << run.err;
                EXPECT_EQ(filesBelow(disk), left);
                if (older != none) {
                    EXPECT_TRUE(sameAudio(fileBytes(olderFile), olderBytes));
                    EXPECT_EQ(statOf(olderFile).st_mode & 07777, 0600u);
                }
            }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a render: the program ends by the signal, its
// temporary file is gone and the older file is as it was.
TEST_F(OutputFiles, AnInterruptedRenderRemovesItsTemporaryFile) {
    copyDemo(folder);
    const std::vector<std::string> before = filesBelow(folder);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        writeOlder(folder / "out.mp3", 0644);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execl(GARNOVE_SONG_TOOL, GARNOVE_SONG_TOOL, "render", "demo.lll", "out.mp3", "--measures", "4000",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Until the temporary file holds some of the render.
        bool filling = false;
        for (int waited = 0; waited < 1000 && !filling; ++waited) {
            for (const auto& entry : fs::directory_iterator(folder))
                filling = filling || (entry.path().filename().string().rfind(".garnove-", 0) == 0 &&
                                      entry.is_regular_file() && entry.file_size() > 0);
            if (!filling) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(filling);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        std::vector<std::string> expected = before;
        expected.push_back("out.mp3");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesBelow(folder), expected);
        EXPECT_TRUE(sameAudio(fileBytes(folder / "out.mp3"), olderBytes));
    }
}

// An ordinary user's files, as the instrument's saves treat them: each row is one situation,
// the render that meets it, and what must stand afterwards.
TEST_F(OutputFiles, AnOrdinaryUserMeetsTheInstrumentsRules) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"render", "song.lll", "reference.wav"}, folder).status, 0);
    const Bytes reference = wavAudio(folder / "reference.wav");
    for (const char* sub : {"shut", "keep"}) fs::create_directory(folder / sub);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(entry.path().c_str(), geteuid() == 0 ? user : geteuid(), geteuid() == 0 ? user : getegid()),
                  0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    }

    struct Row {
        const char* name;
        std::function<void()> before; // sets the scene, as the user
        const char* out;              // the OUT given
        int status;
        std::function<void()> after;
    };
    const auto own = [](const fs::path& p) {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(p.c_str(), user, user), 0) << p;
        }
    };
    const auto older = [&](const fs::path& p, mode_t mode) {
        writeOlder(p, mode);
        own(p);
    };
    const auto rendered = [&](const fs::path& p) { EXPECT_TRUE(sameAudio(wavAudio(p), reference)) << p; };
    const auto untouched = [&](const fs::path& p, mode_t mode) {
        EXPECT_TRUE(sameAudio(fileBytes(p), olderBytes)) << p;
        EXPECT_EQ(statOf(p).st_mode & 07777, mode) << p;
    };
    const fs::path f = folder;
    ino_t inode = 0;
    const Row rows[] = {
        {"a write-protected file is left alone", [&] { older(f / "locked.wav", 0444); }, "locked.wav", 2,
         [&] { untouched(f / "locked.wav", 0444); }},
        {"a private file stays private", [&] { older(f / "private.wav", 0600); }, "private.wav", 0,
         [&] {
             rendered(f / "private.wav");
             EXPECT_EQ(statOf(f / "private.wav").st_mode & 07777, 0600u);
         }},
        {"a writable file in a closed folder is written in place",
         [&] {
             chmod((f / "shut").c_str(), 0755);
             older(f / "shut/open.wav", 0666);
             inode = statOf(f / "shut/open.wav").st_ino;
             chmod((f / "shut").c_str(), 0555);
         },
         "shut/open.wav", 0,
         [&] {
             rendered(f / "shut/open.wav");
             EXPECT_EQ(statOf(f / "shut/open.wav").st_ino, inode);
             EXPECT_EQ(statOf(f / "shut/open.wav").st_mode & 07777, 0666u);
         }},
        {"a FLAC file in a closed folder too, made whole first",
         [&] {
             chmod((f / "shut").c_str(), 0755);
             older(f / "shut/open.flac", 0666);
             chmod((f / "shut").c_str(), 0555);
         },
         "shut/open.flac", 0,
         [&] {
             const ToolRun test = runProgram("flac", {"-t", "-s", "shut/open.flac"}, f);
             EXPECT_EQ(test.status, 0) << test.err;
         }},
        {"no new file in a closed folder", [] {}, "shut/new.wav", 2,
         [&] { EXPECT_FALSE(fs::exists(f / "shut/new.wav")); }},
        {"a link is followed and stays a link",
         [&] {
             older(f / "keep/target.wav", 0640);
             fs::create_symlink("keep/target.wav", f / "link.wav");
             own(f / "link.wav");
         },
         "link.wav", 0,
         [&] {
             EXPECT_TRUE(fs::is_symlink(f / "link.wav"));
             rendered(f / "keep/target.wav");
             EXPECT_EQ(statOf(f / "keep/target.wav").st_mode & 07777, 0640u);
         }},
        {"a dangling link's target is made",
         [&] {
             fs::create_symlink("keep/made.wav", f / "dangling.wav");
             own(f / "dangling.wav");
         },
         "dangling.wav", 0,
         [&] {
             EXPECT_TRUE(fs::is_symlink(f / "dangling.wav"));
             rendered(f / "keep/made.wav");
         }},
        {"every name of a hard-linked file shows the render",
         [&] {
             older(f / "h1.wav", 0644);
             fs::create_hard_link(f / "h1.wav", f / "h2.wav");
         },
         "h1.wav", 0,
         [&] {
             rendered(f / "h2.wav");
             EXPECT_EQ(statOf(f / "h1.wav").st_ino, statOf(f / "h2.wav").st_ino);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        const ToolRun run = runToolAsUser({"render", "song.lll", row.out}, folder);
        EXPECT_EQ(run.status, row.status) << run.err;
        if (row.status == 2) {
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
        }
        row.after();
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(".garnove-", 0), 0u) << "a temporary file left";
    }
    EXPECT_NE(runToolAsUser({"render", "song.lll", "locked.wav"}, folder).err.find("Permission denied"),
              std::string::npos);
    // Root's file that the user's group may write: a copy cannot be given to root, so it is
    // written in place and stays root's.
    if (geteuid() == 0) {
        writeOlder(folder / "shared.wav", 0664);
        ASSERT_EQ(chown((folder / "shared.wav").c_str(), 0, user), 0);
        EXPECT_EQ(runToolAsUser({"render", "song.lll", "shared.wav"}, folder).status, 0);
        EXPECT_TRUE(sameAudio(wavAudio(folder / "shared.wav"), reference));
        EXPECT_EQ(statOf(folder / "shared.wav").st_uid, 0u);
        EXPECT_EQ(statOf(folder / "shared.wav").st_gid, user);
        EXPECT_EQ(statOf(folder / "shared.wav").st_mode & 07777, 0664u);
    }
    chmod((folder / "shut").c_str(), 0755);
}

// "-" and named pipes, every format: what comes out of the pipe is a whole file to the
// format's own checker, and WAV the render byte for byte.
TEST_F(OutputFiles, PipesGetWholeFiles) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"render", "song.lll", "reference.wav"}, folder).status, 0);
    const Bytes reference = fileBytes(folder / "reference.wav");
    const std::string tool = GARNOVE_SONG_TOOL;
    struct Format {
        const char* name;
        std::vector<std::string> check; // the checker, the file's name to follow
    };
    const Format formats[] = {
        {"wav", {}},
        {"flac", {"flac", "-t", "-s"}},
        {"ogg", {"ogginfo", "-q"}},
        {"mp3", {"mpg123", "-q", "-t"}},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string piped = std::string("piped.") + format.name;
        const std::string fifoOut = std::string("fifo.") + format.name;
        const std::string plain = std::string("plain.") + format.name;
        // Through a pipe to cat, through a named pipe, and into a file given as standard output.
        ToolRun run = shell("'" + tool + "' render song.lll - --format " + format.name + " | cat > " + piped, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
        run = shell("cat fifo > " + fifoOut + " & '" + tool + "' render song.lll fifo --format " + format.name +
                        "; status=$?; wait; exit $status",
                    folder);
        ASSERT_EQ(run.status, 0) << run.err;
        fs::remove(folder / "fifo");
        run = shell("'" + tool + "' render song.lll - --format " + format.name + " > " + plain, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(runTool({"render", "song.lll", std::string("named.") + format.name}, folder).status, 0);
        for (const std::string& file : {piped, fifoOut, plain}) {
            SCOPED_TRACE(file);
            if (format.check.empty()) {
                EXPECT_TRUE(sameAudio(fileBytes(folder / file), reference));
                continue;
            }
            std::vector<std::string> args(format.check.begin() + 1, format.check.end());
            args.push_back(file);
            const ToolRun checked = runProgram(format.check[0], args, folder);
            EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
            EXPECT_EQ(checked.err.find("WARNING"), std::string::npos) << checked.err;
            // The same bytes as the file written by name: nothing is left for a later seek.
            EXPECT_TRUE(sameAudio(fileBytes(folder / file), fileBytes(folder / (std::string("named.") + format.name))));
        }
    }
    // Standard output on a terminal (a pseudo-terminal of script's) takes no file.
    const ToolRun onTerminal = runProgram("script", {"-qec", "'" + tool + "' render song.lll -", "/dev/null"}, folder);
    EXPECT_EQ(onTerminal.status, 2);
    EXPECT_NE(onTerminal.out.find("garnove-song: -: is a terminal; give a file name"), std::string::npos)
        << onTerminal.out;
    EXPECT_LT(onTerminal.out.size(), 200u);
    // A named pipe nobody reads is given up on, never waited on for good.
    ASSERT_EQ(mkfifo((folder / "nobody").c_str(), 0600), 0);
    const ToolRun run = runTool({"render", "song.lll", "nobody"}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("nobody: cannot be written: no program reads from this pipe"), std::string::npos) << run.err;
}

// --measures past what a format holds, or past a day of sound, is a usage error before any
// file is made, for every format of render and stems.
TEST_F(OutputFiles, MeasuresAreBoundedForEveryFormat) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    // At 133 beats per minute a measure is 0.902 s: 95,761 measures make a day, and 24,347 a
    // WAV file's 4 GiB.
    struct Row {
        const char* measures;
        const char* format;
        const char* problem; // null: accepted
    };
    const Row rows[] = {
        {"100000000", "flac", "makes more audio than the 24 hours the tool writes at 133 beats per minute"},
        {"100000000", "ogg", "makes more audio than the 24 hours the tool writes at 133 beats per minute"},
        {"95762", "mp3", "makes more audio than the 24 hours the tool writes at 133 beats per minute"},
        {"30000", "wav", "makes more audio than a WAV file holds at 133 beats per minute"},
    };
    for (const Row& row : rows)
        for (const char* command : {"render", "stems"}) {
            SCOPED_TRACE(std::string(command) + " " + row.format + " " + row.measures);
            const ToolRun run =
                runTool({command, "song.lll", "out", "--format", row.format, "--measures", row.measures}, folder);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.find(std::string("--measures ") + row.measures + " " + row.problem), 14u) << run.err;
            EXPECT_FALSE(fs::exists(folder / "out"));
        }
}

// The tempo and the loop as the tags other programs read.
TEST_F(OutputFiles, EncodedFilesCarryTheTempoAndLoop) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    for (const char* file : {"song.flac", "song.ogg", "song.mp3"})
        ASSERT_EQ(runTool({"render", "song.lll", file, "--measures", "3"}, folder).status, 0);
    const std::string frames = std::to_string(3 * (loopLengthForTempo(smallTempo) / 16));
    const std::string comments =
        "SOFTWARE=garnove-song\nCOMMENT=133 bpm, 6 beats\nBPM=133\nLOOPSTART=0\nLOOPLENGTH=" + frames + "\n";
    ToolRun run = runProgram("metaflac", {"--export-tags-to=-", "song.flac"}, folder);
    EXPECT_EQ(run.out, comments);
    run = runProgram("vorbiscomment", {"-l", "song.ogg"}, folder);
    EXPECT_EQ(run.out, comments);
    run = runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", "song.mp3"},
                     folder);
    EXPECT_NE(run.out.find("TAG:TBPM=133\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TAG:comment=133 bpm, 6 beats\n"), std::string::npos) << run.out;
    run = runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags=BPM", "-of", "default=nw=1", "song.flac"},
                     folder);
    EXPECT_EQ(run.out, "TAG:BPM=133\n");
}
