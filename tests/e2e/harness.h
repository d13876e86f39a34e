// End-to-end harness: the real program in its own Xvfb (24-bit, as desktops are), real key
// presses through xdotool, the window captured with ImageMagick's import, the sound recorded
// by SDL's disk audio driver, on either SDL 1.2 library.
// Each test gets a fresh X server and a fresh working folder; both go away at the end.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "song/song.h"
#include "tests/testFiles.h"

using Bytes = std::vector<uint8_t>;

constexpr uint32_t deviceBufferBytes = 32768; // 8192 frames of 4 bytes: one callback's worth

// --- files ---------------------------------------------------------------------------------

Bytes readFile(const std::string& path); // empty when the file is missing
void writeFile(const std::string& path, const Bytes& bytes);
// A WAV file in the device format (44100 Hz, signed 16-bit little-endian, stereo) around `pcm`.

// Deterministic test signals in the device format. `frames` frames of a mix of two tones, loud
// from the first byte on, with a slow wobble so that no two slices of it are alike.
Bytes loopSignal(uint32_t frames);
// A short kick: a falling pitch under a decay, 22050 bytes (the longest hit at tempo 120).
Bytes drumSignal();

// --- processes -----------------------------------------------------------------------------

// The environment a child gets: the caller's PATH, HOME and LANG, DISPLAY when `display` is not
// empty, then `extra`: "NAME=value" adds or overrides, a bare "NAME" removes.
std::vector<std::string> childEnvironment(const std::string& display, const std::vector<std::string>& extra);
// Starts `argv` in `cwd` (looked up in PATH when it is no path) with standard output and error
// going to the given files (or /dev/null); `keepFd`, when not -1, becomes descriptor 3.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd,
            const std::string& outPath, const std::string& errPath, int keepFd = -1);
// Exit status of `pid` once it ends within `seconds` (128 + signal when killed); -1000 when it
// is still running.
int awaitExit(pid_t pid, double seconds);
// Ends a child: a polite signal, then a hard one; `pid` becomes -1.
void stopChild(pid_t& pid);

// --- servers -------------------------------------------------------------------------------

// The process that serves the Unix socket `name` (abstract: the name after its leading '@'), as
// the kernel says of a fresh connection to it; 0 when it is in another PID namespace or takes
// no connection (a full queue); -1 when nothing answers there.
pid_t socketPeer(const std::string& name, bool abstract);
// Empty when every socket of `sockets` ({name, abstract}) that answers is served by `server`
// and one does; otherwise one line for each that another process serves, or that none answers.
std::string foreignListener(const std::vector<std::pair<std::string, bool>>& sockets, pid_t server);

// --- the screen ----------------------------------------------------------------------------

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
};

// A colour reduced to the 5-6-5 bits the program's 16-bit surface keeps, so that expected 24-bit colours and
// captured ones compare exactly.
uint32_t to565(uint32_t rgb);
uint32_t pixel565(const Image& image, int x, int y);
// The background of a text cell: the commonest colour among its 8 x 15 pixels (glyph strokes
// are thin, so the background always outnumbers them).
uint32_t cellBackground(const Image& image, int column, int row);

struct CellCheck {
    const char* what;
    int column;
    int row;
    uint32_t background; // 0xRRGGBB
};

// One stretch of a performance passage: the tracks heard in it, the key pressed after it (null
// for the last one) and what the screen shows once that key has been handled.
struct Stretch {
    std::vector<int> on;
    const char* key;
    CellCheck shows;
};
// The checks that do not hold in `image`, one line each; empty when all hold.
std::string failedCells(const Image& image, const std::vector<CellCheck>& checks);

// Whether the cells from (column, row) show `text` in `foreground` on `background` (0xRRGGBB):
// every pixel that the program's font leaves as paper is the background, every fully inked one
// the foreground. Pixels the renderer blends are not compared: the two SDL 1.2s may round them
// apart.
bool cellsShow(const Image& image, int column, int row, const char* text, uint32_t foreground, uint32_t background);

// Whether `text`, rendered with the program's font (fixedsys.ttf at size 14), stands anywhere
// in `image` in one colour on another.
bool imageShowsText(const Image& image, const char* text);
// The same, and where: the centre of the text's ink, in window pixels.
bool findTextInImage(const Image& image, const char* text, int& centreX, int& centreY);

// --- the in-process engine, for the sound the program should make ----------------------------

// Brings the library's engine to the state the program has right after start-up, with `drum`
// as the drum sample and every slot empty: the fresh song, tempo 120, the loops built.
void engineAtStartUp(Bytes& drum);
// Puts `pcm` into slot `slot` under `name` as the F1 to F4 command would (no loop rendered).
void engineLoadSlot(int slot, Bytes& pcm, const char* name);
// What the audio callback hands the device for the next `buffers` device buffers.
Bytes engineBuffers(std::size_t buffers);

// --- the SDL 1.2 under test -----------------------------------------------------------------

// Every test runs twice: on the classic SDL 1.2 the program is linked with, and on
// sdl12-compat (the SDL 1.2 API over SDL 2). On the second run LD_LIBRARY_PATH names
// sdl12-compat's folder and GARNOVE_SDL12_COMPAT holds it; the program is started with that
// LD_LIBRARY_PATH. The folder, or empty on the classic library.
std::string sdl12CompatDir();

// --- one test's world: its X server, its working folder, the program -------------------------

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts this test's Xvfb (SetUp does) and sets `display`; fails the test when it does not
    // start or when another server answers at its display.
    void startXServer();
    // Starts build/garnove in the working folder with the disk audio driver recording to
    // sound.raw; `environment` entries ("NAME=value") are added or override.
    void startProgram(const std::vector<std::string>& environment = {});
    // Waits for the window whose title matches windowTitlePattern and gives it the keyboard
    // focus.
    void findWindow();
    // startProgram and findWindow; whether the window was found.
    bool startWithWindow(const std::vector<std::string>& environment = {});
    // Presses and releases each key in turn (xdotool key names, e.g. "F1", "Return", "a").
    void keys(const std::vector<std::string>& names);
    // A click of the left mouse button at window pixel (x, y), the pointer moved there first.
    void click(int x, int y);
    // Types `text` as single key presses (letters and digits).
    void typeText(const std::string& text);
    // Presses `key`, which opens the prompt, types `text` and confirms it with Return.
    void answerPrompt(const std::string& key, const std::string& text);
    // Loads the sample `name` into slot 1 through F1 and waits (up to `seconds`) until track 1,
    // which plays slot 1 in a fresh song, shows its slot filled: keys typed from here on (a
    // tempo key's rebuild) find the sample in place.
    void loadFirstSlotAndWait(const std::string& name, double seconds = 30);
    // Loads the song `name` through the 'l' prompt and waits (up to `seconds`) until the status
    // line names its file: the song has switched over, and keys typed from here on act on it. The
    // status line must not name that file before.
    void loadSongAndWait(const std::string& name, double seconds = 60);
    // Asks the window to close, as a window manager's close button does.
    void closeWindow();
    // Runs an X tool (xdotool, xwininfo) on this test's display; its standard output.
    std::string tool(const std::vector<std::string>& argv);
    // The files the running program has mapped (its libraries), each once.
    std::vector<std::string> programLibraries();

    Image capture();
    void saveScreenshot(const std::string& path);
    // Captures until every check holds, up to `seconds`; fails the test with the last mismatches.
    void waitForCells(const std::vector<CellCheck>& checks, double seconds = 10);
    // Plays a performance passage: each stretch lasts at least `buffers` device buffers of
    // recording, then its key is pressed and its screen awaited; fails fatally when a key does
    // not take effect.
    void playStretches(const std::vector<Stretch>& stretches, int buffers);

    // The program's exit status, waiting up to `seconds`; -1000 (and a failure) on a time-out.
    int waitForExit(double seconds = 10);
    bool programRunning();
    std::string programOutput(); // standard output so far
    std::string programErrors(); // standard error so far

    Bytes recording();
    std::size_t recordingSize();
    // Waits until the recording has grown to at least `bytes`.
    void waitForRecording(std::size_t bytes, double seconds = 20);
    // Waits until the recording holds at least `bytes` from its first sounding frame on.
    void waitForSound(std::size_t bytes, double seconds = 20);
    // Waits until `name` in the working folder has `bytes` bytes.
    void waitForFileSize(const std::string& name, std::size_t bytes, double seconds = 10);

    std::string path(const std::string& name) const { return folder + "/" + name; }
    void copyFromRunDir(const std::string& name);
    // Copies the demo kit of the build (the song, the samples it names, the drum sample and the
    // font) into the working folder; `demo` gets the song's record.
    void copyDemo(Song& demo);
    // Brings the in-process engine to the program's state after loading the demo from the
    // working folder (its record, samples and loops at its tempo) and starts it at step 0.
    void engineStartsDemo();

    std::string folder;  // the program's working folder
    std::string display; // ":N"
    pid_t xserver = -1;
    pid_t program = -1;
    int exitStatus = -1;               // the program's, once it has ended
    std::string window;                // X window id, decimal
    std::vector<std::string> launcher; // put before the program's path, e.g. to run it as another user
    std::string programPath = GARNOVE_PROGRAM;
    std::string windowTitlePattern = "^G A R N O V E$"; // xdotool's --name, a regular expression
};

// Index of the first device buffer of the recording that is not silent; the recording's size
// (in buffers) when every buffer is silent.
std::size_t firstSoundingBuffer(const Bytes& recording);
// Byte index of the first frame (4 bytes) of `pcm` that is not silent; pcm.size() when none is.
std::size_t firstSoundingFrame(const Bytes& pcm);
// Where two byte strings first differ, in words, or empty when they agree.
std::string firstDifference(const Bytes& actual, const Bytes& expected, std::size_t length);
