// The JACK world of the end-to-end tests: a jackd of the test's own with the dummy backend
// under a private server name, garnove-jack in the harness's Xvfb with real key presses, and a
// recorder client of the test's own on libjack that records the program's two ports into
// sound.raw (as 16-bit samples, s * 32768, so the harness's waits and comparisons work on it)
// and stamps every cycle with JACK's clock.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

// One recorder cycle: the recorded frame it began at, and when the recorder's process callback
// had the cycle's frames at its ports, on JACK's microsecond clock (jack_get_time on entry).
// Not jack_frames_to_time: the server's estimate of a frame's time wanders by a millisecond or
// two under the dummy backend on a busy machine, while the moment the recorder holds the
// frames is what a listener at the port gets.
// The cycle's first frame on the server's frame clock (jack_last_frame_time) places it beside
// the other clients' cycles exactly, with no clock in between.
struct CycleStamp {
    uint64_t frame;
    jack_time_t usecs;
    jack_nframes_t serverFrame;
};

// A client of the test's own: two input ports, connected to garnove's outputs, recorded into
// memory (frames of the whole run, allocated before it starts) and copied to a file by a
// thread of its own.
class JackRecorder {
public:
    ~JackRecorder() { close(); }
    // Opens the client on `server` (no server is ever started; empty: the default one, as
    // under PipeWire), waiting up to `seconds` for the server to take clients; false when it
    // does not.
    bool open(const std::string& server, const std::string& file, double seconds = 15);
    // Waits until `client`'s two output ports exist and connects them to the recorder.
    bool connectFrom(const std::string& client, double seconds = 15);
    void close();

    uint32_t rate() const { return rate_; }
    uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
    std::vector<CycleStamp> stamps() const;
    uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // The other ends of a port, by its full name; empty when it has none or does not exist.
    std::vector<std::string> connections(const std::string& port) const;
    jack_client_t* client() const { return client_; }

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);
    void writeOut();

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    uint32_t rate_ = 0;
    std::vector<int16_t> samples_;
    std::vector<CycleStamp> stamps_;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> stampCount_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<bool> writing_{false};
    std::thread writer_;
    std::string file_;
};

class JackWorld : public EndToEnd {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts jackd -S -n NAME -d dummy -r rate -p period and opens the recorder on it. The dummy
    // backend runs in real time (its wait option sets the period instead of speeding it up).
    void startServer(uint32_t rate, uint32_t period);
    // Ends the server: SIGKILL with `hard` (the server lost), else as a user stops it.
    void stopServer(bool hard);
    // PipeWire's JACK in place of jackd, for a test that runs under pw-jack (which loads its
    // libjack into this process and the program): a private runtime folder, a session bus of
    // the test's own (WirePlumber needs one), pipewire with its graph held at `rate` Hz and
    // `period` frames, and wireplumber; then the recorder on it.
    void startPipeWire(uint32_t rate, uint32_t period);
    // The program's environment: this test's server.
    std::vector<std::string> jackEnvironment() const;
    // Starts garnove-jack, waits for its window and connects the recorder to its ports.
    bool startJackProgram();
    // The demo played and held against the plain model (tests/jack/jackTest.cpp).
    void playDemoByteForByte(const Song& demo, uint32_t period);
    // The window's title as the X server has it.
    std::string windowTitle();
    // Waits until the title matches the regular expression `pattern`.
    bool waitForTitle(const std::string& pattern, double seconds = 10);

    std::string serverName;
    pid_t server = -1;
    std::vector<pid_t> pipeWire;          // dbus-daemon, pipewire, wireplumber
    std::vector<std::string> pipeWireEnv; // what its clients need to find it
    JackRecorder recorder;
};
