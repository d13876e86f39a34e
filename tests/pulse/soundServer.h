// The sound-server world of the end-to-end tests: a private PulseAudio server per test (no
// systemd, no dbus, its own runtime folder and socket), the program played through it by SDL's
// pulse driver or through ALSA's pulse plugin, and the server's monitor recorded.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

// How the program reaches the server: SDL's own pulse driver, or SDL's ALSA driver with ALSA's
// default device routed to the pulse plugin.
enum class Route { pulse, alsa };
const char* routeName(Route route);

class SoundServer : public EndToEnd {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server with one null sink at `rate` Hz (16-bit stereo) and waits for its socket.
    void startServer(int rate = 44100);
    // Lets the idle sink settle, then records its monitor at the sink's rate into sound.raw (so
    // that recording() and waitForRecording() see it), and waits for the first bytes.
    void startMonitor();
    // Where the server, its tools and its clients find it, and a private HOME.
    std::vector<std::string> serverEnvironment() const;
    // The program's environment for `route` and this test's server (the program gets the SDL
    // library under test from startProgram).
    std::vector<std::string> programEnvironment(Route route) const;
    // startWithWindow, then waits until the window shows the program's screen and keeps its id:
    // sdl12-compat replaces its first window while it sets the video mode, and keys sent to
    // that one are lost.
    bool startWithSettledWindow(const std::vector<std::string>& environment);
    // Runs a PulseAudio tool (pactl) against this test's server; its standard output.
    std::string serverTool(const std::vector<std::string>& argv);
    // Whether the program runs on sdl12-compat (SDL 2 underneath) rather than on SDL 1.2 itself.
    static bool onSdl12Compat();

    std::string runtime; // the server's runtime folder, holding its socket
    int sinkRate = 0;
    pid_t server = -1;
    pid_t monitor = -1;
    // Set as root: the server, the recorder and the program run as this ordinary user, as
    // they do on a desktop (PulseAudio refuses to run as root outside its system mode).
    std::vector<std::string> asUser;
};
