// Saves and loads as an ordinary user meets them: write-protected files, links, hard links,
// folders the user cannot write, owners kept, and names that stand for no regular file.
#include "songFixture.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "app/sampleCommand.h"
#include "app/songCommands.h"
#include "song/recovery.h"
#include "song/regularFile.h"
#include "song/songFile.h"

namespace {

constexpr uid_t user = 65534; // an unprivileged user and group, for the tests that run as root
constexpr int hung = -2;

// Runs `action` in a child process as that user (as the user the tests run as, when that is
// not root) and returns its exit status: -1 when it did not exit, `hung` when it was still
// running after ten seconds (it is then killed).
int asUser(const std::function<int()>& action) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0))
            _exit(100);
        _exit(action());
    }
    int status = 0;
    for (int waited = 0; waited < 1000; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return hung;
}

// 0 when the status line names the file afterwards, 1 when it shows "!error!".
int errorShown() { return std::strcmp(currentFile, errorMark) == 0 ? 1 : 0; }

int saveAsUser(const char* typed) {
    return asUser([typed] {
        saveSongAs(typed);
        return errorShown();
    });
}

const Bytes oldSong(45260, 0x3C);

class SongFileAsUser : public SongFolderTest {
protected:
    void SetUp() override {
        SongFolderTest::SetUp();
        startUpSong();
        // The test folder is the user's own.
        own(".");
    }
    // Hands `path` to the user, link itself included.
    static void own(const char* path, uid_t owner = user, gid_t group = user) {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(path, owner, group), 0) << path;
        }
    }
    static void file(const char* path, mode_t mode, const Bytes& bytes = oldSong) {
        writeBytes(path, bytes);
        own(path);
        ASSERT_EQ(chmod(path, mode), 0);
    }
    static struct stat info(const char* path) {
        struct stat st {};
        EXPECT_EQ(lstat(path, &st), 0) << path;
        return st;
    }
};

TEST_F(SongFileAsUser, AWriteProtectedSongIsLeftAsItIs) {
    file("locked.lll", 0444);
    const ino_t inode = info("locked.lll").st_ino;
    EXPECT_EQ(saveAsUser("locked"), 1);
    EXPECT_TRUE(sameBytes(readBytes("locked.lll"), oldSong));
    EXPECT_EQ(info("locked.lll").st_ino, inode);
    EXPECT_EQ(info("locked.lll").st_mode & 07777, 0444u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"locked.lll"}) << "no temporary file";
}

TEST_F(SongFileAsUser, ALinkStaysALinkAndItsTargetGetsTheSong) {
    ASSERT_EQ(mkdir("keep", 0755), 0);
    own("keep");
    file("keep/old.lll", 0644);
    struct Row {
        const char* name;
        const char* link;   // the name saved under, ".lll" included
        const char* points; // what the link holds
        const char* target; // where the song lands, or null when the save must fail
    } rows[] = {
        {"to a song", "a.lll", "keep/old.lll", "keep/old.lll"},
        {"dangling, its folder there", "b.lll", "keep/new.lll", "keep/new.lll"},
        {"through another link", "c.lll", "a.lll", "keep/old.lll"},
        {"absolute, dangling", "d.lll", nullptr, "keep/abs.lll"},
        {"dangling into a missing folder", "e.lll", "gone/new.lll", nullptr},
        {"in a loop", "f.lll", "f.lll", nullptr},
    };
    const std::string absolute = folder + "/keep/abs.lll";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(symlink(row.points ? row.points : absolute.c_str(), row.link), 0);
        own(row.link);
        if (row.target) file("keep/old.lll", 0644);
        const std::string typed(row.link, std::strlen(row.link) - 4);
        EXPECT_EQ(saveAsUser(typed.c_str()), row.target ? 0 : 1);
        EXPECT_TRUE(S_ISLNK(info(row.link).st_mode));
        if (row.target) {
            EXPECT_TRUE(sameBytes(readBytes(row.target), freshSongImage()));
            EXPECT_EQ(info(row.target).st_uid, geteuid() == 0 ? user : geteuid());
        }
    }
    EXPECT_FALSE(std::filesystem::exists("gone"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("keep"), {}), 3) << "no temporary file";
}

TEST_F(SongFileAsUser, EveryNameOfAHardLinkedSongShowsTheNewSong) {
    file("h1.lll", 0640);
    ASSERT_EQ(link("h1.lll", "h2.lll"), 0);
    EXPECT_EQ(saveAsUser("h1"), 0);
    for (const char* name : {"h1.lll", "h2.lll"}) EXPECT_TRUE(sameBytes(readBytes(name), freshSongImage())) << name;
    EXPECT_EQ(info("h1.lll").st_ino, info("h2.lll").st_ino);
    EXPECT_EQ(info("h1.lll").st_nlink, 2u);
    EXPECT_EQ(info("h1.lll").st_mode & 07777, 0640u);

    // Longer and shorter files become exactly the image; a file shorter than the image grows.
    for (std::size_t size : {std::size_t{50000}, std::size_t{10}}) {
        file("h1.lll", 0640, Bytes(size, 7));
        EXPECT_EQ(saveAsUser("h1"), 0) << size;
        EXPECT_TRUE(sameBytes(readBytes("h2.lll"), freshSongImage())) << size;
    }
}

TEST_F(SongFileAsUser, AWriteInPlaceThatFailsPutsTheOldSongBack) {
    file("h1.lll", 0644);
    ASSERT_EQ(link("h1.lll", "h2.lll"), 0);
    const int status = asUser([] {
        // The disk fills after 8000 bytes, in the write over the old song.
        songFileWriter = [](int fd, const void* data, size_t bytes) -> ssize_t {
            const off_t at = lseek(fd, 0, SEEK_CUR);
            if (at >= 8000) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, std::min<size_t>(bytes, 8000 - static_cast<size_t>(at)));
        };
        saveSongAs("h1");
        return errorShown();
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(sameBytes(readBytes("h2.lll"), oldSong));
    EXPECT_EQ(folderEntries().size(), 2u);
}

TEST_F(SongFileAsUser, ASongInAFolderTheUserCannotWriteIsWrittenInPlace) {
    ASSERT_EQ(mkdir("shut", 0755), 0);
    own("shut");
    file("shut/s.lll", 0600);
    ASSERT_EQ(chmod("shut", 0555), 0);
    EXPECT_EQ(saveAsUser("shut/s"), 0);
    EXPECT_TRUE(sameBytes(readBytes("shut/s.lll"), freshSongImage()));
    EXPECT_EQ(info("shut/s.lll").st_mode & 07777, 0600u);
    // No new song can be made there.
    EXPECT_EQ(saveAsUser("shut/new"), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("shut"), {}), 1);
    ASSERT_EQ(chmod("shut", 0755), 0);
}

// The recovery file in a working folder the user cannot write: no file, and a failure with its
// reason, never a success; the folder is left as it was.
TEST_F(SongFileAsUser, ARecoveryFileInAFolderTheUserCannotWriteFailsWithItsReason) {
    ASSERT_EQ(chmod(".", 0555), 0);
    const int result = asUser([] {
        char name[recoveryNameBytes];
        if (writeRecoveryFile(song, name)) return 0;
        return errno == EACCES ? 1 : 2;
    });
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(result, 1) << "0: reported written, 2: another reason";
    EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

TEST_F(SongFileAsUser, ASaveKeepsTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    // Root saves over the user's song: it stays the user's.
    file("theirs.lll", 0640);
    saveSongAs("theirs");
    EXPECT_STREQ(currentFile, "theirs.lll");
    EXPECT_EQ(info("theirs.lll").st_uid, user);
    EXPECT_EQ(info("theirs.lll").st_gid, user);
    EXPECT_EQ(info("theirs.lll").st_mode & 07777, 0640u);
    EXPECT_TRUE(sameBytes(readBytes("theirs.lll"), freshSongImage()));
    // The user saves over root's song, which the group may write: the user cannot give a copy
    // to root, so the song is written in place and stays root's.
    file("shared.lll", 0664);
    own("shared.lll", 0, user);
    EXPECT_EQ(saveAsUser("shared"), 0);
    EXPECT_EQ(info("shared.lll").st_uid, 0u);
    EXPECT_EQ(info("shared.lll").st_gid, user);
    EXPECT_EQ(info("shared.lll").st_mode & 07777, 0664u);
    EXPECT_TRUE(sameBytes(readBytes("shared.lll"), freshSongImage()));
}

// Names that stand for no regular file: each is refused at once, without waiting on a writer,
// exactly as a file that cannot be opened.
class NoRegularFile : public SongFileAsUser {
protected:
    void SetUp() override {
        SongFileAsUser::SetUp();
        ASSERT_EQ(mkfifo("pipe.lll", 0666), 0);
        ASSERT_EQ(mkfifo("pipe.wav", 0666), 0);
        ASSERT_EQ(symlink("/dev/null", "null.lll"), 0);
        ASSERT_EQ(symlink("/dev/zero", "zero.wav"), 0);
        ASSERT_EQ(mkdir("dir.wav", 0755), 0);
        const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "sock.wav");
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(sock);
        for (const char* name : {"pipe.lll", "pipe.wav", "null.lll", "zero.wav", "dir.wav", "sock.wav"}) own(name);
    }
};

TEST_F(NoRegularFile, OpeningNeverWaits) {
    struct Row {
        const char* name;
        int error;
    } rows[] = {{"pipe.lll", EINVAL}, {"null.lll", EINVAL}, {"zero.wav", EINVAL},
                {"dir.wav", EISDIR},  {"sock.wav", EINVAL}, {"missing.wav", ENOENT}};
    for (const Row& row : rows) {
        const Row r = row;
        EXPECT_EQ(asUser([r] { return openRegularFile(r.name) == -1 && errno == r.error ? 0 : 1; }), 0) << row.name;
    }
    writeBytes("real.lll", oldSong);
    EXPECT_EQ(asUser([] {
                  const int fd = openRegularFile("real.lll");
                  char byte = 0;
                  return fd >= 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 && read(fd, &byte, 1) == 1 ? 0 : 1;
              }),
              0);
}

TEST_F(NoRegularFile, ASongLoadTreatsThemAsFilesThatCannotBeOpened) {
    for (const char* typed : {"pipe", "null"}) {
        EXPECT_EQ(asUser([typed] {
                      song.tempo = 200;
                      loadSongFrom(typed);
                      return errorShown() == 1 && song.tempo == 200 ? 0 : 1;
                  }),
                  0)
            << typed;
    }
    // A song whose slots name them: each slot's name is emptied, the one real sample loads.
    writeWav("real.wav", levelSamples(100, 3));
    Bytes image = freshSongImage();
    const char* names[slotCount] = {"pipe.wav", "zero.wav", "sock.wav", "real.wav"};
    for (int s = 0; s < slotCount; ++s) std::memcpy(&image[20 * s], names[s], std::strlen(names[s]));
    writeBytes("kit.lll", image);
    EXPECT_EQ(asUser([] {
                  loadSongFrom("kit");
                  bool ok =
                      errorShown() == 0 && std::strcmp(song.sampleNames[3], "real.wav") == 0 && mainSampleLen[3] == 400;
                  for (int s = 0; s < 3; ++s) ok = ok && song.sampleNames[s][0] == '\0';
                  return ok ? 0 : 1;
              }),
              0);
}

TEST_F(NoRegularFile, TheSampleCommandAndTheDrumSampleShowThemAsErrors) {
    for (const char* typed : {"pipe", "zero", "dir", "sock"}) {
        EXPECT_EQ(asUser([typed] {
                      loadSampleNamed(2, typed);
                      return std::strcmp(song.sampleNames[2], errorMark) == 0 ? 0 : 1;
                  }),
                  0)
            << typed;
    }
    ASSERT_EQ(mkfifo("drum_sample.wav", 0666), 0);
    EXPECT_EQ(asUser([] {
                  std::free(drumSample);
                  drumSample = nullptr;
                  return loadDrumSample() ? 1 : 0;
              }),
              0);
}

TEST_F(NoRegularFile, ASaveOverThemFails) {
    for (const char* typed : {"pipe", "null"}) EXPECT_EQ(saveAsUser(typed), 1) << typed;
    EXPECT_TRUE(S_ISFIFO(info("pipe.lll").st_mode));
    EXPECT_TRUE(S_ISLNK(info("null.lll").st_mode));
}

} // namespace
