// Start-up outcomes of the real program, run as a process in a temporary working folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/workFolder.h"

namespace {

// Each test builds a working folder, starts the built binary in it with fork and execve, and
// compares the exit status and captured standard output with what that setup should give. One
// runner does the process work: it sets the whole environment, reads the child's output through a
// pipe until it closes or a time limit passes, then reaps the child. Environment entries steer a
// case, either by choosing SDL drivers or by preloading the shim that fails a call or queues
// events. Folders are made per run, so no case sees another's files.
struct Outcome {
    bool finished = false; // false: still running at the time limit, then killed
    int status = -1;       // the exit status when it finished
    std::string out;       // standard output
};

// Runs build/garnove in `folder` with SDL's dummy drivers, `extraEnv` and `args`.
Outcome runProgram(const std::filesystem::path& folder, const std::vector<std::string>& extraEnv,
                   const std::vector<std::string>& args, int timeLimitMs) {
    std::string program = std::string(GARNOVE_BINARY_DIR) + "/garnove";
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    // The key keeps its '=', so "SDL_VIDEODRIVER=none" removes only the entry for that exact name.
    // Every extra needs an '=': without one, npos + 1 wraps to 0 and the empty key matches all
    // entries.
    for (const std::string& extra : extraEnv) { // an extra setting replaces a default one
        std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
        env.push_back(extra);
    }
    // These pointers refer into the strings of `env`, which must not change from here on. The list
    // is the child's entire environment; nothing is inherited from the test process.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // Status 127 marks a child that never became the program. _exit keeps the forked copy from
        // running the test process's exit handlers or flushing its buffers.
        if (chdir(folder.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent has to drop its own write end, or the read below would never see end of file and
    // every run would last until the deadline.
    close(pipeEnds[1]);

    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    bool open = true;
    while (open) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        // A timeout or an interrupting signal goes back to the top, where the time left is worked
        // out again and ends the loop once used up.
        if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) outcome.out.append(buffer, static_cast<std::size_t>(got));
        else open = false;
    }
    close(pipeEnds[0]);
    int wstatus = 0;
    // Still open means the deadline passed: the child is killed and reaped, and the outcome keeps
    // finished == false with the output so far.
    if (open) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return outcome;
    }
    waitpid(pid, &wstatus, 0);
    // A child ended by a signal counts as not finished, with status -1.
    outcome.finished = WIFEXITED(wstatus);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return outcome;
}

std::string shimEnv() { return std::string("LD_PRELOAD=") + GARNOVE_SHIM; }

struct StartupCase {
    const char* name;
    bool withFont;
    const char* drumFile; // contents of drum_sample.wav: "wav" for the fixture, "" for none
    std::vector<std::string> env;
    std::vector<std::string> args;
    int status;
    std::string outPrefix; // standard output starts with this
    bool wholeLine;        // standard output is exactly one line after the prefix's lines
};

// The shim prints this at the first SDL_PollEvent, so expecting it also shows that the program got
// as far as polling events.
const std::string queued = "shim: events queued\n";
const std::string escape = "GARNOVE_SHIM_EVENTS=27";

class StartupProcess : public ::testing::Test {
protected:
    // Also clears the folder when a failed ASSERT leaves a test early; removing one already gone
    // is no error.
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

} // namespace

TEST_F(StartupProcess, OutcomesAndTheirLines) {
    const StartupCase cases[] = {
        {"SDL cannot start",
         true,
         "wav",
         {shimEnv(), "GARNOVE_SHIM_FAIL=SDL_Init"},
         {},
         1,
         "Unable to init SDL: made to fail by the test shim\n",
         false},
        {"SDL_ttf cannot start",
         true,
         "wav",
         {shimEnv(), "GARNOVE_SHIM_FAIL=TTF_Init"},
         {},
         1,
         "Unable to init SDL_ttf: made to fail by the test shim\n",
         false},
        {"no font", false, "wav", {}, {}, 1, "Couldn't open font fixedsys.ttf: ", true},
        {"no video mode", true, "wav", {"SDL_VIDEODRIVER=none"}, {}, 1, "Unable to set video mode: ", true},
        {"no drum sample: box, then line",
         true,
         "",
         {shimEnv(), "GARNOVE_SHIM_EVENTS=13"},
         {},
         255,
         queued + "Couldn't load drum_sample.wav: ",
         true},
        {"drum sample is no WAV",
         true,
         "not a wav",
         {shimEnv(), "GARNOVE_SHIM_EVENTS=32"},
         {},
         255,
         queued + "Couldn't load drum_sample.wav: ",
         true},
        {"Escape stops", true, "wav", {shimEnv(), escape}, {}, 0, queued, false},
        {"closing the window stops", true, "wav", {shimEnv(), "GARNOVE_SHIM_EVENTS=quit"}, {}, 0, queued, false},
        {"arguments are ignored", true, "wav", {shimEnv(), escape}, {"--help", "song.lll"}, 0, queued, false},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        folder = makeWorkFolder(c.withFont, std::string(c.drumFile) == "wav");
        // Other non-empty contents are written as they stand; "" leaves the file out.
        if (std::string(c.drumFile) != "wav" && c.drumFile[0] != '\0') {
            std::ofstream(folder / "drum_sample.wav") << c.drumFile;
        }
        Outcome outcome = runProgram(folder, c.env, c.args, 30000);
        ASSERT_TRUE(outcome.finished) << outcome.out;
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.substr(0, c.outPrefix.size()), c.outPrefix) << outcome.out;
        if (c.wholeLine) {
            // substr throws when its start lies past the end, so the start is capped for output
            // shorter than the prefix.
            std::string rest = outcome.out.substr(std::min(c.outPrefix.size(), outcome.out.size()));
            // Needed beside the next check: for an empty rest, size() - 1 wraps to npos and equals
            // the failed find. "x\n" passes both, with size 2 and the newline at 1.
            EXPECT_GT(rest.size(), 1u) << "the error text is missing";
            EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "not exactly one line: " << outcome.out;
        } else {
            EXPECT_EQ(outcome.out, c.outPrefix);
        }
        std::filesystem::remove_all(folder);
    }
}

// A FIFO in place of the font or the drum sample is a file that cannot be read: start-up goes
// on to its failure at once, never waiting for a writer.
TEST_F(StartupProcess, AFifoInPlaceOfTheFontOrTheDrumSampleCannotBeRead) {
    struct Row {
        bool fifoFont;
        std::vector<std::string> env;
        int status;
        std::string outPrefix;
    } rows[] = {{true, {}, 1, "Couldn't open font fixedsys.ttf: not a regular file\n"},
                {false, {shimEnv(), "GARNOVE_SHIM_EVENTS=13"}, 255, queued + "Couldn't load drum_sample.wav: "}};
    for (const Row& row : rows) {
        // The file the FIFO replaces is left out, since mkfifo fails on an existing name; the
        // other one is supplied.
        folder = makeWorkFolder(!row.fifoFont, row.fifoFont);
        const char* name = row.fifoFont ? "fixedsys.ttf" : "drum_sample.wav";
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0644), 0);
        Outcome outcome = runProgram(folder, row.env, {}, 30000);
        ASSERT_TRUE(outcome.finished) << name << ": the program waits on the FIFO";
        EXPECT_EQ(outcome.status, row.status) << name;
        EXPECT_EQ(outcome.out.substr(0, row.outPrefix.size()), row.outPrefix) << outcome.out;
        std::filesystem::remove_all(folder);
    }
}

// The box waits for the user: with no key the program neither prints its line nor ends.
TEST_F(StartupProcess, MissingDrumSampleWaitsAtTheBox) {
    folder = makeWorkFolder(true, false);
    // No shim and so no key: the run is meant to use up its 1500 ms and be killed.
    Outcome outcome = runProgram(folder, {}, {}, 1500);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.out, "");
}
