// An end the user did not choose: SIGHUP (the terminal closed), SIGTERM, SIGINT and the X server
// going away write an unsaved song to recovered.lll (or the next free recovered-N.lll) and name
// it on standard error; a song as saved is not written; Escape stays a plain quit.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "song/songFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int xServerLost = 0; // in place of a signal: the test's Xvfb is killed

class Recovery : public EndToEnd {
protected:
    // Starts the program, saves the fresh song as ref.lll and, for `unsaved`, switches to
    // performance mode and turns track 1 on, which the screen shows before the end comes.
    void playUntilTheEnd(bool unsaved) {
        ASSERT_TRUE(startWithWindow());
        answerPrompt("s", "ref");
        waitForFileSize("ref.lll", songBytes);
        if (unsaved) {
            keys({"m", "1"});
            waitForCells({{"track 1 \"ON \"", 43, 6, 0xFFFF00}});
        }
        ASSERT_FALSE(HasFailure());
    }
    // The record the program should recover: ref.lll with track 1 on.
    Song expectedRecord() {
        Song record{};
        Bytes ref = readFile(path("ref.lll"));
        EXPECT_EQ(ref.size(), songBytes);
        std::memcpy(&record, ref.data(), std::min<std::size_t>(ref.size(), songBytes));
        record.tracks[0].on = 1;
        return record;
    }
    // The recovery files in the working folder, by name.
    std::vector<std::string> recoveryFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename();
            if (name.starts_with("recovered")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(Recovery, EachEndFromOutsideWritesAnUnsavedSongToAFreeRecoveryName) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    // What stands in the folder before the end: a planted link to another name, files of older
    // ends. None of them is written, followed or replaced.
    struct Row {
        int end;                           // a signal, or xServerLost
        std::vector<std::string> existing; // "name" a file, "name>target" a link
        std::string written;               // the recovery file's name
        bool inPrompt;                     // the end comes while a name is being typed
    };
    const Row rows[] = {
        {SIGHUP, {}, "recovered.lll", true},
        {SIGTERM, {"recovered.lll>elsewhere.lll"}, "recovered-1.lll", false},
        {SIGINT, {"recovered.lll", "recovered-1.lll"}, "recovered-2.lll", false},
        {xServerLost, {}, "recovered.lll", true},
    };
    const std::string older = "an older recovery";
    for (const Row& row : rows) {
        const std::string what =
            row.end == xServerLost ? "X server lost" : std::string("Ended by SIG") + sigabbrev_np(row.end);
        SCOPED_TRACE(what);
        for (const std::string& name : recoveryFiles()) fs::remove(path(name));
        for (const std::string& item : row.existing) {
            std::size_t arrow = item.find('>');
            if (arrow == std::string::npos) writeFile(path(item), Bytes(older.begin(), older.end()));
            else fs::create_symlink(item.substr(arrow + 1), path(item.substr(0, arrow)));
        }
        ASSERT_NO_FATAL_FAILURE(playUntilTheEnd(true));
        Song expected = expectedRecord();
        if (row.inPrompt) {
            keys({"s", "a", "b"});
            waitForCells({{"the save prompt's field", 30, 25, 0xFF00FF}});
            ASSERT_FALSE(HasFailure()) << "the save prompt did not open";
        }
        if (row.end == xServerLost) {
            stopChild(xserver);
        } else {
            kill(program, row.end);
            // A closing terminal sends SIGHUP twice (to the program, and from the shell to its
            // jobs): the second does not cut the recovery short.
            if (row.end == SIGHUP) kill(program, SIGHUP);
        }
        // Killed by the signal after its own shutdown, as without a handler; Xlib's exit status
        // after a lost server.
        EXPECT_EQ(waitForExit(), row.end == xServerLost ? 1 : 128 + row.end);
        Bytes recovered = readFile(path(row.written));
        ASSERT_EQ(recovered.size(), songBytes) << programErrors();
        EXPECT_EQ(std::memcmp(recovered.data(), &expected, songBytes), 0) << "the recovered song is not the one played";
        Song loaded{};
        ASSERT_TRUE(readSongFile(path(row.written).c_str(), loaded));
        Song repaired = loaded;
        repairSong(repaired);
        EXPECT_EQ(std::memcmp(&loaded, &repaired, songBytes), 0) << "the recovered song needs repair on loading";
        std::string line = what + ": the unsaved song is saved as " + row.written + "\n";
        EXPECT_NE(programErrors().find(line), std::string::npos) << programErrors();
        for (const std::string& item : row.existing) {
            std::size_t arrow = item.find('>');
            if (arrow == std::string::npos) {
                EXPECT_EQ(readFile(path(item)), Bytes(older.begin(), older.end())) << item << " was written";
            } else {
                EXPECT_TRUE(fs::is_symlink(path(item.substr(0, arrow)))) << item;
                EXPECT_FALSE(fs::exists(path(item.substr(arrow + 1)))) << "the planted link was followed";
            }
        }
        if (row.end == xServerLost) {
            ASSERT_NO_FATAL_FAILURE(startXServer());
        }
    }
}

// A song as it was saved or loaded needs no recovery: the same ends write nothing and print no
// line; Escape and a window close never write one, unsaved or not.
TEST_F(Recovery, NothingIsWrittenForASavedSongOrAQuitTheUserChose) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    struct Row {
        const char* what;
        int end; // a signal, xServerLost, or -1 for Escape, -2 for closing the window
        bool unsaved;
        int status;
    };
    const Row rows[] = {
        {"SIGHUP, saved", SIGHUP, false, 128 + SIGHUP},
        {"SIGTERM, saved", SIGTERM, false, 128 + SIGTERM},
        {"SIGINT, saved", SIGINT, false, 128 + SIGINT},
        {"X server lost, saved", xServerLost, false, 1},
        {"Escape, unsaved", -1, true, 0},
        {"window closed, unsaved", -2, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(playUntilTheEnd(row.unsaved));
        if (row.end == xServerLost) {
            stopChild(xserver);
        } else if (row.end == -1) {
            keys({"Escape"});
        } else if (row.end == -2) {
            closeWindow();
        } else {
            kill(program, row.end);
        }
        EXPECT_EQ(waitForExit(), row.status);
        EXPECT_EQ(recoveryFiles(), std::vector<std::string>{});
        EXPECT_EQ(programErrors().find("unsaved song"), std::string::npos) << programErrors();
        if (row.end == xServerLost) {
            ASSERT_NO_FATAL_FAILURE(startXServer());
        }
    }
}
