// The start-up failures as a user meets them: what is shown, what is printed, the exit status.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

TEST_F(EndToEnd, StartUpFailuresShowAndPrintTheirMessagesAndEndWithTheirStatus) {
    copyFromRunDir("fixedsys.ttf");

    // No drum_sample.wav: the box with its title and text waits for the user; only after it is
    // confirmed is the line printed and the program ends with -1.
    ASSERT_TRUE(startWithWindow());
    bool titleShown = false, textShown = false;
    for (int tries = 0; tries < 100 && !(titleShown && textShown); ++tries) {
        Image image = capture();
        titleShown = imageShowsText(image, "Couldn't open drum sample");
        textShown = imageShowsText(image, "Error");
        if (!(titleShown && textShown)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(titleShown) << "the box's title is not on the screen";
    EXPECT_TRUE(textShown) << "the box's text is not on the screen";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(programRunning()) << "the box did not wait for the user";
    EXPECT_EQ(programOutput(), "") << "the line came before the box was closed";
    keys({"Return"});
    EXPECT_EQ(waitForExit(), 255);
    std::string out = programOutput();
    EXPECT_EQ(out.rfind("Couldn't load drum_sample.wav: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    // The same end while the audio thread runs flat out (the disk driver without its delay):
    // the process still ends with -1, however busy the thread is when it goes.
    for (int run = 0; run < 4; ++run) {
        ASSERT_TRUE(startWithWindow({"SDL_DISKAUDIOFILE=/dev/null", "SDL_DISKAUDIODELAY=0"}));
        keys({"Return"});
        EXPECT_EQ(waitForExit(), 255) << "run " << run;
        EXPECT_EQ(programOutput().rfind("Couldn't load drum_sample.wav: ", 0), 0u) << programOutput();
    }

    // No fixedsys.ttf: nothing can be drawn, so start-up ends with 1 and a line naming the font.
    writeWav(path("drum_sample.wav"), drumSignal());
    std::filesystem::remove(path("fixedsys.ttf"));
    startProgram();
    EXPECT_EQ(waitForExit(), 1);
    out = programOutput();
    EXPECT_EQ(out.rfind("Couldn't open font fixedsys.ttf: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    // An audio device that cannot open: the disk driver cannot create its file.
    copyFromRunDir("fixedsys.ttf");
    startProgram({"SDL_DISKAUDIOFILE=" + path("no-such-folder/sound.raw")});
    EXPECT_EQ(waitForExit(), 1);
    std::string errors = programErrors();
    std::size_t line = errors.find("AudioMixer, Unable to open audio: ");
    ASSERT_NE(line, std::string::npos) << errors;
    EXPECT_TRUE(line == 0 || errors[line - 1] == '\n') << errors;
    EXPECT_EQ(programOutput(), "");
}

// SIGTERM while the drum sample's box waits ends the program as confirming the box does.
TEST_F(EndToEnd, TheDrumSampleBoxEndsOnSigterm) {
    copyFromRunDir("fixedsys.ttf");
    ASSERT_TRUE(startWithWindow());
    bool shown = false;
    for (int tries = 0; tries < 100 && !shown; ++tries) shown = imageShowsText(capture(), "Couldn't open drum sample");
    ASSERT_TRUE(shown) << "no box on the screen";
    kill(program, SIGTERM);
    EXPECT_EQ(waitForExit(), 255);
    EXPECT_EQ(programOutput().rfind("Couldn't load drum_sample.wav: ", 0), 0u) << programOutput();
}

// The drum sample's box closes with a click on its OK button, as with the keys.
TEST_F(EndToEnd, TheDrumSampleBoxClosesWithAClickOnOk) {
    copyFromRunDir("fixedsys.ttf");
    ASSERT_TRUE(startWithWindow());
    int x = -1, y = -1;
    for (int tries = 0; tries < 100 && !findTextInImage(capture(), "OK", x, y); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(x, 0) << "no OK button on the screen";
    // A click beside the button, on the box's text, leaves the box open.
    click(x, y - 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(programRunning()) << "a click beside OK closed the box";
    click(x, y);
    EXPECT_EQ(waitForExit(), 255);
    EXPECT_EQ(programOutput().rfind("Couldn't load drum_sample.wav: ", 0), 0u) << programOutput();
}

// Without a display no window can be opened: start-up ends with its video line and status 1 on
// either SDL 1.2, over ssh (TERM set) as from a service (no TERM), instead of playing as coloured
// characters in the terminal or with no window at all. A driver the user names still wins.
TEST_F(EndToEnd, WithoutADisplayStartUpEndsWithTheVideoLine) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    // A world with no X server at all for "no server there": a network namespace of its own (no
    // abstract sockets) and an empty /tmp/.X11-unix over the machine's, so that DISPLAY=:0
    // reaches nobody's server; as an ordinary user in a user namespace of its own.
    std::vector<std::string> noXServer = {"unshare"};
    if (geteuid() != 0) noXServer.push_back("--map-root-user");
    noXServer.insert(
        noXServer.end(),
        {"--net", "--mount", "--", "sh", "-c",
         "if [ -d /tmp/.X11-unix ]; then mount -t tmpfs tmpfs /tmp/.X11-unix || exit 125; fi; exec \"$0\""});
    const std::string unset = "Unable to set video mode: no window can be opened, DISPLAY is not set (SDL: ";
    const std::string nobody =
        "Unable to set video mode: no window can be opened on the display that DISPLAY names (SDL: ";
    struct Row {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> launcher;
        const std::string& line;
    };
    const Row rows[] = {
        {"no DISPLAY, TERM set", {"DISPLAY", "TERM=xterm"}, {}, unset},
        {"no DISPLAY, no TERM", {"DISPLAY", "TERM"}, {}, unset},
        {"no server there", {"DISPLAY=:0", "TERM=xterm"}, noXServer, nobody},
    };
    for (const Row& row : rows) {
        launcher = row.launcher;
        startProgram(row.environment);
        EXPECT_EQ(waitForExit(), 1) << row.what;
        std::string out = programOutput(), errors = programErrors();
        EXPECT_EQ(out.rfind(row.line, 0), 0u) << row.what << ": " << out << errors;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << row.what << ": " << out;
        EXPECT_EQ((out + errors).find('\x1b'), std::string::npos) << row.what << ": terminal output\n" << out << errors;
    }
    launcher.clear();
    // SDL_VIDEODRIVER=dummy, set by the user: the instrument runs without a window and plays.
    startProgram({"DISPLAY", "TERM=xterm", "SDL_VIDEODRIVER=dummy"});
    waitForRecording(4 * deviceBufferBytes);
    EXPECT_TRUE(programRunning()) << programOutput() << programErrors();
    EXPECT_EQ(programOutput(), "");
}
