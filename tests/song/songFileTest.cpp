// Song files through the save and load commands: round trips, typed names, short and damaged
// files, failed writes, links and the prompt.
#include "songFixture.h"

#include <cerrno>
#include <random>

#include <sys/stat.h>

#include "app/songCommands.h"
#include "audio/loops.h"
#include "song/safeWrite.h"
#include "song/songFile.h"

namespace {

// Drives song saves and loads from start to end in a scratch folder, then checks the global `song`
// record, `currentFile` and the bytes on disk. Most tests first bring the record to its start-up
// state, then compare against an image built from file offsets alone, so a layout slip shows up as
// a differing byte. Failing disks are played by putting test functions into the global hooks
// `songFileWriter` and `fileSyncer`. Teardown puts the system calls back before the folder goes,
// since the hooks outlive a test. The prompt tests add a headless screen and feed key presses
// through SDL's event queue.
class SongFile : public SongFolderTest {
protected:
    void SetUp() override {
        SongFolderTest::SetUp();
        startUpSong();
    }
    void TearDown() override {
        songFileWriter = ::write;
        fileSyncer = ::fsync;
        SongFolderTest::TearDown();
    }
};

// Copies the record's raw memory, so a snapshot stays as it was when a later load changes `song`.
// It can be compared with a file because the record in memory and the file share one layout.
Bytes songBytesNow() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&song);
    return Bytes(bytes, bytes + sizeof(Song));
}

// An image in which every byte that travels unseen holds a non-zero pattern: track 41 whole,
// the reserved bytes, the filler, the pattern, the bytes behind each name's NUL, odd `on`
// bytes. The values the system uses are in range, so nothing needs repair, and the drum channel
// already holds what rebuilding it writes. Sample names stay empty: no slot data, so rendering
// keeps every offset.
Bytes travellingImage() {
    // The fixed seed gives the same image on each run, so a differing byte can be reproduced.
    std::mt19937 random(4242);
    Bytes image(sizeof(Song));
    for (auto& b : image) b = static_cast<uint8_t>(random());
    for (std::size_t i = 0; i < 80; ++i) image[i] = 0;
    // 133 lies inside the tempo range and differs from the start-up 120, so a load that skipped
    // the tempo would show.
    putLe32(image, 400, 133);
    const int lengths[] = {1, 2, 3, 4, 8, 16, 32};
    // Stops at track 40, so record 41 and its name keep their raw noise, with no values put in
    // range and no NUL added.
    for (int n = 0; n <= 40; ++n) {
        // The 404 bytes in front are four 20-byte sample names, 320 reserved bytes and the tempo.
        // Each track record then takes 1048 bytes, so track 2 starts at 404 + 2096 = 2500.
        std::size_t track = 404 + 1048 * n;
        putLe32(image, track + 0, random() % 4);
        putLe32(image, track + 4, random() % 256);
        putLe32(image, track + 20, lengths[random() % 7]);
        // Names start after the 42 track records, at 404 + 1048 * 42 = 44420. The NUL lands
        // anywhere in the 20 bytes, and the noise behind it has to survive the trip too.
        image[44420 + 20 * n + random() % 20] = 0;
    }
    // 42324 is 404 + 1048 * 40, the drum channel. A load sets its volume to 128 and switches it
    // on, so other values here would come back changed and break the byte comparison.
    putLe32(image, 42324 + 4, 128);
    putLe32(image, 42324 + 8, 1);
    image[42336] = 1;
    return image;
}

} // namespace

TEST_F(SongFile, SavingAfterStartUpWritesTheFreshImage) {
    saveSongAs("song");
    EXPECT_STREQ(currentFile, "song.lll");
    EXPECT_TRUE(sameBytes(readBytes("song.lll"), freshSongImage()));
}

// The record is compared as well as the files: a load and a save that misplaced bytes in matching
// ways would still give equal files. The second round trip starts from a file the program wrote
// itself.
TEST_F(SongFile, LoadAndSaveCarryEveryByte) {
    const Bytes image = travellingImage();
    writeBytes("in.lll", image);
    loadSongFrom("in");
    EXPECT_STREQ(currentFile, "in.lll");
    EXPECT_TRUE(sameBytes(songBytesNow(), image));
    saveSongAs("out");
    EXPECT_TRUE(sameBytes(readBytes("out.lll"), image));
    loadSongFrom("out");
    saveSongAs("again");
    EXPECT_TRUE(sameBytes(readBytes("again.lll"), image));
}

TEST_F(SongFile, TypedNamesGetLllAppended) {
    // The 300 typed characters are cut to 251, which leaves room for ".lll" within 255, the usual
    // limit for one file name on Linux.
    const std::string longName(300, 'n');
    struct Row {
        std::string typed;
        std::string file;
    } rows[] = {
        {"song", "song.lll"},
        {"song.lll", "song.lll.lll"},
        {"", ".lll"},
        {longName, std::string(251, 'n') + ".lll"}, // cut so that currentFile holds it
    };
    for (const Row& row : rows) {
        song.tempo = 77;
        saveSongAs(row.typed.c_str());
        EXPECT_EQ(currentFile, row.file);
        EXPECT_EQ(readBytes(row.file).size(), 45260u) << row.file;
        // Moves the tempo away from the saved 77, so the 77 expected below can come only from the
        // file.
        song.tempo = 120;
        loadSongFrom(row.typed.c_str());
        EXPECT_EQ(currentFile, row.file);
        EXPECT_EQ(song.tempo, 77) << row.file;
    }
}

// The failed load leaves the record alone but still goes through its sample names: slot 0 is read
// from disk again, and slot 1, whose file does not exist, loses its name.
TEST_F(SongFile, AMissingFileKeepsTheRecordAndStillReloadsSamples) {
    writeWav("kick.wav", levelSamples(2000, 5));
    std::strcpy(song.sampleNames[0], "kick.wav");
    std::strcpy(song.sampleNames[1], "gone.wav");
    song.tracks[5].volume = 77;
    std::strcpy(song.trackNames[5], "kept");
    loadSongFrom("nothere");
    EXPECT_STREQ(currentFile, "!error!");
    EXPECT_EQ(song.tracks[5].volume, 77);
    EXPECT_STREQ(song.trackNames[5], "kept");
    EXPECT_STREQ(song.sampleNames[0], "kick.wav");
    // The length counts bytes: 2000 stereo frames of two 16-bit samples make 2000 * 4 = 8000.
    EXPECT_EQ(mainSampleLen[0], 8000u);
    // Compares the whole field, so clearing just the first character of "gone.wav" would not pass.
    EXPECT_EQ(Bytes(song.sampleNames[1], song.sampleNames[1] + nameBytes), Bytes(nameBytes, 0));
}

TEST_F(SongFile, AShortFileReplacesOnlyItsOwnBytes) {
    writeWav("a.wav", levelSamples(100, 1));
    writeWav("b.wav", levelSamples(200, 2));
    // Gives each track a name and a pattern step of its own, so that a load which cleared or
    // shifted the later part of the record would be noticed.
    for (int t = 0; t < trackCount; ++t) {
        std::snprintf(song.trackNames[t], nameBytes, "track %d", t);
        setPatternStep(t, t, 1);
    }
    song.tracks[7].length = 16;
    const Bytes before = songBytesNow();
    // 404 bytes end right behind the tempo, before the first track record.
    Bytes file(404, 0);
    std::strcpy(reinterpret_cast<char*>(&file[0]), "a.wav");
    std::strcpy(reinterpret_cast<char*>(&file[20]), "b.wav");
    std::strcpy(reinterpret_cast<char*>(&file[60]), "gone.wav");
    // Fills the reserved bytes with a running pattern that wraps at 256, so a shift by a few bytes
    // cannot go unseen.
    for (int i = 80; i < 400; ++i) file[i] = static_cast<uint8_t>(i);
    putLe32(file, 400, 90);
    writeBytes("short.lll", file);

    loadSongFrom("short");
    EXPECT_STREQ(currentFile, "short.lll");
    EXPECT_STREQ(song.sampleNames[0], "a.wav");
    EXPECT_STREQ(song.sampleNames[1], "b.wav");
    EXPECT_STREQ(song.sampleNames[3], "") << "a sample that cannot be loaded again loses its name";
    EXPECT_EQ(mainSampleLen[1], 800u);
    EXPECT_EQ(song.tempo, 90);
    const Bytes after = songBytesNow();
    EXPECT_TRUE(std::equal(file.begin() + 80, file.begin() + 400, after.begin() + 80));
    EXPECT_TRUE(std::equal(before.begin() + 404, before.end(), after.begin() + 404))
        << "track records and names stay as they were";
}

TEST_F(SongFile, ALoadRepairsWhatItReads) {
    Bytes file = freshSongImage();
    putLe32(file, 400, 5000);
    // The volume field of track 2, at 404 + 2096 + 4 = 2504. Its 300 comes back as 255, just as
    // the tempo of 5000 comes back as 999: values are clamped to the nearest limit, not reset to a
    // default.
    putLe32(file, 404 + 1048 * 2 + 4, 300);
    writeBytes("bad.lll", file);
    loadSongFrom("bad");
    EXPECT_EQ(song.tempo, 999);
    EXPECT_EQ(song.tracks[2].volume, 255);
}

TEST_F(SongFile, AFailureIsMarkedAndTheNextGoodCommandWorks) {
    saveSongAs("nodir/x");
    EXPECT_STREQ(currentFile, "!error!");
    // The save must not create the folder missing from its path.
    EXPECT_FALSE(std::filesystem::exists("nodir"));
    saveSongAs("x");
    EXPECT_STREQ(currentFile, "x.lll");
    EXPECT_TRUE(sameBytes(readBytes("x.lll"), freshSongImage()));

    // A folder named like a song opens, but cannot be read, nor be replaced by a file.
    std::filesystem::create_directory("folder.lll");
    for (const char* bad : {"nothere", "folder"}) {
        // "x.lll" holds tempo 120, so 200 shows that the bad load changed nothing, and 120
        // afterwards that the good one took effect. It is set on each pass because the good load
        // overwrites it.
        song.tempo = 200;
        loadSongFrom(bad);
        EXPECT_STREQ(currentFile, "!error!") << bad;
        EXPECT_EQ(song.tempo, 200) << bad;
        loadSongFrom("x");
        EXPECT_STREQ(currentFile, "x.lll");
        EXPECT_EQ(song.tempo, 120);
    }
    saveSongAs("folder");
    EXPECT_STREQ(currentFile, "!error!");
    EXPECT_TRUE(std::filesystem::is_directory("folder.lll"));
    EXPECT_EQ(folderEntries().size(), 2u) << "x.lll and the folder, no temporary file";
}

TEST_F(SongFile, TheKickIsOnAfterEveryLoad) {
    Bytes offInFile = freshSongImage();
    offInFile[42336] = 0;
    putLe32(offInFile, 42324 + 4, 3);
    writeBytes("off.lll", offInFile);
    // Cut before the track records, so this file says nothing about the drum channel.
    writeBytes("short.lll", Bytes(offInFile.begin(), offInFile.begin() + 404));
    for (const char* name : {"off", "short", "nothere"}) {
        // For "short" and "nothere" the off state and the volume of 3 come from these calls, not
        // from the file, and the load still has to undo them.
        setTrackOn(drumTrack, false);
        setTrackVolume(drumTrack, 3);
        loadSongFrom(name);
        EXPECT_TRUE(trackOn(drumTrack)) << name;
        EXPECT_EQ(trackVolume(drumTrack), 128) << name;
    }
}

namespace {

// Counts down on each call, refused ones included, so every save that goes through `fillingWriter`
// needs it set afresh.
int writesLeft = 0;
// Writes in pieces of 700 bytes; after `writesLeft` pieces the disk is full.
ssize_t fillingWriter(int fd, const void* data, size_t bytes) {
    if (writesLeft-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    // A short count is a legal result of write, so the caller has to go on from where the piece
    // ended.
    return ::write(fd, data, bytes < 700 ? bytes : 700);
}
// Accepts nothing at all, without an error.
ssize_t stuckWriter(int, const void*, size_t) { return 0; }

} // namespace

TEST_F(SongFile, ASaveThatFailsPartWayLeavesTheOldFile) {
    // As long as a real song but filled with one value, so that even a partly overwritten file
    // differs from it.
    const Bytes old(45260, 0x3C);
    struct Row {
        const char* name;
        SongFileWriter writer;
        int pieces;
    } rows[] = {
        {"full at once", fillingWriter, 0},
        {"full part-way", fillingWriter, 20},
        {"full one piece before the end", fillingWriter, 45260 / 700},
        {"stuck", stuckWriter, 0},
    };
    for (const Row& row : rows) {
        writeBytes("keep.lll", old);
        // A name that no save here produces, so the error mark checked below must come from this
        // row's save.
        std::strcpy(currentFile, "before");
        songFileWriter = row.writer;
        writesLeft = row.pieces;
        saveSongAs("keep");
        EXPECT_STREQ(currentFile, "!error!") << row.name;
        EXPECT_TRUE(sameBytes(readBytes("keep.lll"), old)) << row.name;
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"keep.lll"}) << row.name << ": no temporary file";
    }
    songFileWriter = fillingWriter; // short pieces that all succeed
    // More than enough: 45260 bytes take 64 full pieces and a last one of 460, which is 65 calls.
    // The row above that allows 64 pieces therefore fails on those last 460 bytes.
    writesLeft = 1000;
    saveSongAs("keep");
    EXPECT_STREQ(currentFile, "keep.lll");
    EXPECT_TRUE(sameBytes(readBytes("keep.lll"), freshSongImage()));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"keep.lll"});
}

namespace {

// A disk that cannot flush: fsync fails with EIO on a file, or on a folder, as the test says.
bool syncFailsOnFiles = false;
bool syncFailsOnFolders = false;
// Looks at what the descriptor refers to, so the flush of the song's data and the flush of its
// folder can be made to fail separately. Whatever is not told to fail gets a real fsync.
int failingSync(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return -1;
    if (S_ISDIR(info.st_mode) ? syncFailsOnFolders : syncFailsOnFiles) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace

// A save is done only once its bytes are on disk: a file whose flush fails is a failed save,
// and the old song stays whole, whether it was to be replaced or written in place (a second
// name).
TEST_F(SongFile, ASaveWhoseFlushFailsIsAFailure) {
    const Bytes old(45260, 0x3C);
    struct Row {
        const char* name;
        bool oldFile, hardLinked;
    } rows[] = {
        {"an old file to replace", true, false},
        {"a new file", false, false},
        {"an old file written in place", true, true},
    };
    fileSyncer = failingSync;
    syncFailsOnFiles = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both names must go before each row: the new-file row needs "keep.lll" absent, and link()
        // fails if "other.lll" already exists.
        std::filesystem::remove("keep.lll");
        std::filesystem::remove("other.lll");
        if (row.oldFile) writeBytes("keep.lll", old);
        if (row.hardLinked) {
            // With two names on one file, a rename over "keep.lll" would leave "other.lll" on the
            // old song. The song is therefore written in place, and a failure has to put the old
            // bytes back.
            ASSERT_EQ(link("keep.lll", "other.lll"), 0);
        }
        std::strcpy(currentFile, "before");
        saveSongAs("keep");
        EXPECT_STREQ(currentFile, "!error!");
        if (row.oldFile) {
            EXPECT_TRUE(sameBytes(readBytes("keep.lll"), old));
        } else {
            EXPECT_FALSE(std::filesystem::exists("keep.lll"));
        }
        if (row.hardLinked) {
            EXPECT_TRUE(sameBytes(readBytes("other.lll"), old));
        }
        // One entry for the replaced file, none for the new one, two for the hard-linked pair.
        EXPECT_EQ(folderEntries().size(), (row.oldFile ? 1u : 0u) + (row.hardLinked ? 1u : 0u)) << "no temporary file";
    }
    // The rename is in place but not yet safe on disk when the folder's flush fails: the new
    // song is there, whole, and the save still says that it failed.
    std::filesystem::remove("other.lll");
    writeBytes("keep.lll", old);
    syncFailsOnFiles = false;
    syncFailsOnFolders = true;
    saveSongAs("keep");
    EXPECT_STREQ(currentFile, "!error!");
    EXPECT_TRUE(sameBytes(readBytes("keep.lll"), freshSongImage()));
    syncFailsOnFolders = false;
    // With flushes working again the same save succeeds, so the earlier failure left nothing
    // behind that blocks it.
    saveSongAs("keep");
    EXPECT_STREQ(currentFile, "keep.lll");
}

TEST_F(SongFile, ASaveOverAFileKeepsItsPermissions) {
    writeBytes("mine.lll", Bytes(10, 1));
    // 0640 differs from the 0644 a new file usually gets, so permissions taken from the defaults
    // would show.
    ASSERT_EQ(chmod("mine.lll", 0640), 0);
    saveSongAs("mine");
    struct stat info {};
    ASSERT_EQ(stat("mine.lll", &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_size, 45260);
}

TEST_F(SongFile, ASaveThroughALinkWritesWhereItPoints) {
    std::filesystem::create_directory("real");
    writeBytes("real/song.lll", Bytes(10, 1));
    std::filesystem::create_symlink("real/song.lll", "link.lll");
    saveSongAs("link");
    EXPECT_STREQ(currentFile, "link.lll");
    EXPECT_TRUE(std::filesystem::is_symlink("link.lll"));
    EXPECT_TRUE(sameBytes(readBytes("real/song.lll"), freshSongImage()));
    // The count is taken in the target's folder, beside the file that the link points to.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("real"), {}), 1) << "no temporary file";
}

// Uses no fixture: it works in the run folder itself, where the demo song and its samples lie, and
// only loads.
TEST(SongFileDemo, TheDemoSongLoadsWithAllFourSamples) {
    ASSERT_EQ(chdir(GARNOVE_RUN_DIR), 0);
    startUpSong();
    loadSongFrom("demo");
    EXPECT_STREQ(currentFile, "demo.lll");
    const char* names[] = {"beat.wav", "bass.wav", "chords.wav", "lead.wav"};
    for (int s = 0; s < slotCount; ++s) {
        EXPECT_STREQ(song.sampleNames[s], names[s]);
        EXPECT_NE(mainSample[s], nullptr) << names[s];
        // Eight beats at 120 last 4 seconds: 4 * 44100 frames * 4 bytes = 705600.
        EXPECT_EQ(mainSampleLen[s], 705600u) << names[s] << ": eight beats at 120";
    }
    EXPECT_EQ(song.tempo, 120);
}

// The commands themselves, typed at the prompt.
class SongFilePrompt : public SongFile {
protected:
    void SetUp() override {
        SongFile::SetUp();
        // Comes after the base set-up, and teardown runs the other way round, so SDL is shut down
        // before the folder is removed.
        openHeadlessScreen();
    }
    void TearDown() override {
        TTF_Quit();
        SDL_Quit();
        SongFile::TearDown();
    }
};

TEST_F(SongFilePrompt, SAndLTypeTheFileName) {
    // The keys wait in the queue before the command starts, since the prompt reads them on this
    // same thread.
    pushKeys("tune\r");
    saveSong();
    EXPECT_STREQ(currentFile, "tune.lll");
    EXPECT_TRUE(sameBytes(readBytes("tune.lll"), freshSongImage()));
    song.tempo = 150;
    // Clears the name left by the save, so that "tune.lll" below has to be set by the load.
    currentFile[0] = '\0';
    pushKeys("tune\r");
    loadSong();
    EXPECT_STREQ(currentFile, "tune.lll");
    EXPECT_EQ(song.tempo, 120);
}

TEST_F(SongFilePrompt, EscapeChangesNothing) {
    std::strcpy(currentFile, "before.lll");
    pushKeys("tune\x1b");
    saveSong();
    EXPECT_STREQ(currentFile, "before.lll");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{});
    // The file exists and holds tempo 120, so a load that went ahead despite Escape would change
    // the 150 set next.
    writeBytes("tune.lll", freshSongImage());
    song.tempo = 150;
    pushKeys("tune\x1b");
    loadSong();
    EXPECT_STREQ(currentFile, "before.lll");
    EXPECT_EQ(song.tempo, 150);
}

TEST_F(SongFilePrompt, TypingStopsAtTheLongestName) {
    // 261 keys are more than the event queue holds, so a second thread feeds them while the prompt
    // empties it. The prompt keeps 251 characters and ignores the other nine, and Return still
    // ends the entry.
    std::thread typist = typeKeys(std::string(260, 'z') + "\r");
    saveSong();
    typist.join();
    const std::string expected = std::string(251, 'z') + ".lll";
    EXPECT_EQ(currentFile, expected);
    EXPECT_TRUE(std::filesystem::exists(expected));
}
