// The JACK world: the test's own jackd, the recorder client and garnove-jack.
#include "tests/jack/jackWorld.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <regex>

#include "tests/jack/privateShm.h"

namespace {

using Clock = std::chrono::steady_clock;

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The limit is cut to whole milliseconds, so 0.0005 s becomes 0 and a loop on this condition never
// runs its body. The steady clock keeps waits unaffected by changes to the system time.
bool before(Clock::time_point start, double seconds) {
    return Clock::now() - start < std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

constexpr double recordSeconds = 120; // the longest run a test records

} // namespace

// --- the recorder ------------------------------------------------------------------------------

bool JackRecorder::open(const std::string& server, const std::string& file, double seconds) {
    // An earlier client and writer thread must be gone before the buffers below are reassigned,
    // since both use them.
    close();
    file_ = file;
    const auto start = Clock::now();
    while (!client_ && before(start, seconds)) {
        jack_status_t status{};
        client_ = jack_client_open("recorder", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (!client_) pauseMs(50);
    }
    if (!client_) return false;
    rate_ = jack_get_sample_rate(client_);
    // Two interleaved samples a frame: at 48000 Hz this is 120 * 48000 * 2 = 11,520,000 samples.
    // It is allocated before activation because the process callback runs in JACK's realtime
    // thread and must not allocate.
    samples_.assign(static_cast<std::size_t>(recordSeconds * rate_) * 2, 0);
    // Room for one stamp per 16 frames, so periods of 16 frames or more cannot run out of stamps
    // before samples. At 48000 Hz that is 360,016 entries.
    stamps_.assign(static_cast<std::size_t>(recordSeconds * rate_ / 16) + 16, CycleStamp{});
    frames_.store(0);
    stampCount_.store(0);
    ports_[0] = jack_port_register(client_, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports_[1] = jack_port_register(client_, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // JACK takes callbacks only while the client is inactive, so both are set before
    // jack_activate.
    jack_set_process_callback(client_, process, this);
    jack_set_xrun_callback(client_, xrun, this);
    // The temporary stream empties the file and closes at once; writeOut then appends to it from
    // the start.
    std::ofstream(file_, std::ios::binary | std::ios::trunc);
    if (!ports_[0] || !ports_[1] || jack_activate(client_) != 0) {
        close();
        return false;
    }
    // Set before the thread starts: if writeOut read false on its first pass, it would take that
    // pass for its last and end.
    writing_.store(true);
    writer_ = std::thread([this] { writeOut(); });
    return true;
}

bool JackRecorder::connectFrom(const std::string& client, double seconds) {
    const auto start = Clock::now();
    const std::string left = client + ":out_left", right = client + ":out_right";
    // The ports appear before their client is active, and cannot be connected until it is.
    const auto connected = [this](const std::string& from, jack_port_t* to) {
        // EEXIST counts as success because a retry may find the left port already connected by an
        // earlier pass in which the right one failed.
        const int result = jack_connect(client_, from.c_str(), jack_port_name(to));
        return result == 0 || result == EEXIST;
    };
    while (before(start, seconds)) {
        if (jack_port_by_name(client_, left.c_str()) && jack_port_by_name(client_, right.c_str()) &&
            connected(left, ports_[0]) && connected(right, ports_[1]))
            return true;
        pauseMs(20);
    }
    return false;
}

void JackRecorder::close() {
    if (client_) {
        // The client goes before the writer. Once it is deactivated no callback can add frames, so
        // the writer's last pass finds the final count and the file gets the whole recording. The
        // buffers stay filled, so stamps() still works after closing.
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }
    if (writer_.joinable()) {
        writing_.store(false);
        writer_.join();
    }
}

std::vector<CycleStamp> JackRecorder::stamps() const {
    // Pairs with the release store in process: every entry below this count is completely written,
    // even while recording goes on.
    const uint64_t count = stampCount_.load(std::memory_order_acquire);
    return {stamps_.begin(), stamps_.begin() + static_cast<long>(count)};
}

std::vector<std::string> JackRecorder::connections(const std::string& port) const {
    std::vector<std::string> out;
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    if (!p) return out;
    // JACK returns null for a port without connections, otherwise a null-terminated array that the
    // caller must release with jack_free. The names are copied out before that.
    const char** names = jack_port_get_all_connections(client_, p);
    for (int i = 0; names && names[i]; ++i) out.emplace_back(names[i]);
    if (names) jack_free(names);
    return out;
}

// The recorder's own process callback: into the memory allocated before the run.
int JackRecorder::process(jack_nframes_t frames, void* self) {
    auto& r = *static_cast<JackRecorder*>(self);
    const auto* left = static_cast<const float*>(jack_port_get_buffer(r.ports_[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(r.ports_[1], frames));
    const uint64_t at = r.frames_.load(std::memory_order_relaxed);
    // A cycle that does not fit whole is dropped, and frames_ stays put. At 48000 Hz with
    // 256-frame cycles, the one beginning at 5,759,744 ends exactly at 5,760,000 and is kept; the
    // next is refused.
    if ((at + frames) * 2 > r.samples_.size()) return 0;
    const uint64_t stamp = r.stampCount_.load(std::memory_order_relaxed);
    // With the stamps used up, the samples are still recorded.
    if (stamp < r.stamps_.size()) {
        r.stamps_[stamp] = {at, jack_get_time(), jack_last_frame_time(r.client_)};
        // Published before the cycle's samples, so a reader can briefly see a stamp whose frame
        // equals frames(), with its audio not yet counted.
        r.stampCount_.store(stamp + 1, std::memory_order_release);
    }
    const auto toSample = [](float v) {
        // 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would be 32768 and is clamped to
        // 32767. The clamp comes before the cast, which would otherwise wrap loud samples to the
        // opposite sign.
        return static_cast<int16_t>(std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, v * 32768.0f))));
    };
    for (jack_nframes_t i = 0; i < frames; ++i) {
        r.samples_[2 * (at + i)] = toSample(left[i]);
        r.samples_[2 * (at + i) + 1] = toSample(right[i]);
    }
    // The release store comes after the samples are in place, so the writer thread never copies
    // frames that are only half filled.
    r.frames_.store(at + frames, std::memory_order_release);
    return 0;
}

int JackRecorder::xrun(void* self) {
    static_cast<JackRecorder*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Appends what the process callback recorded to the file, every few milliseconds.
void JackRecorder::writeOut() {
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    uint64_t written = 0;
    for (bool last = false; !last;) {
        // The flag is read before the frame count. Read the other way round, frames added between
        // the two reads could be missed by the last pass.
        last = !writing_.load();
        const uint64_t frames = frames_.load(std::memory_order_acquire);
        if (frames > written) {
            // A frame is two samples of two bytes. Going from 256 to 512 frames starts at sample
            // 512 and writes 1024 bytes.
            out.write(reinterpret_cast<const char*>(samples_.data() + 2 * written),
                      static_cast<std::streamsize>((frames - written) * 4));
            out.flush();
            written = frames;
        }
        if (!last) pauseMs(5);
    }
}

// --- the world ---------------------------------------------------------------------------------

void JackWorld::SetUp() {
    takePrivateShm();
    EndToEnd::SetUp();
    programPath = GARNOVE_JACK_PROGRAM;
    // garnove-jack is always in a Link session: each runs in a network namespace of its own,
    // alone there, and never on the machine's network.
    launcher = {GARNOVE_SOURCE_DIR "/tests/netns.sh"};
    windowTitlePattern = "^G A R N O V E - JACK";
    static int count = 0;
    // The process id separates test processes running at once, the counter the tests within one:
    // the second test of process 4321 gets garnove-test-4321-2.
    serverName = "garnove-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    // The test process is a client too: it must never start a server either.
    setenv("JACK_NO_START_SERVER", "1", 1);
}

void JackWorld::TearDown() {
    // The recorder leaves while its server is still running, and its file is complete before
    // anything else is taken down.
    recorder.close();
    EndToEnd::TearDown();
    stopServer(false);
    // Last started, first stopped: wireplumber, then pipewire, then the bus they were started on.
    for (auto it = pipeWire.rbegin(); it != pipeWire.rend(); ++it) stopChild(*it);
}

std::vector<std::string> JackWorld::jackEnvironment() const {
    std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_START_SERVER=1",
                                    "JACK_NO_AUDIO_RESERVATION=1"};
    env.insert(env.end(), pipeWireEnv.begin(), pipeWireEnv.end());
    return env;
}

void JackWorld::startPipeWire(uint32_t rate, uint32_t period) {
    namespace fs = std::filesystem;
    const std::string runtime = path("pw-runtime"), config = path("pw-config");
    fs::create_directories(runtime);
    // The folder is made accessible to its owner alone, as XDG requires of a runtime directory.
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(config + "/pipewire/pipewire.conf.d");
    const std::string r = std::to_string(rate), q = std::to_string(period);
    // Equal minimum, maximum and default quantum leave PipeWire no other period to choose, and a
    // single allowed rate pins the rate. The temporary stream closes at the end of the statement,
    // so the file is complete before pipewire reads it.
    std::ofstream(config + "/pipewire/pipewire.conf.d/garnove-test.conf")
        << "context.properties = {\n  default.clock.rate = " << r << "\n  default.clock.allowed-rates = [ " << r
        << " ]\n  default.clock.quantum = " << q << "\n  default.clock.min-quantum = " << q
        << "\n  default.clock.max-quantum = " << q << "\n}\n";
    pipeWireEnv = {"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config, "HOME=" + folder,
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus"};
    if (const char* quantum = std::getenv("PIPEWIRE_QUANTUM"))
        pipeWireEnv.push_back(std::string("PIPEWIRE_QUANTUM=") + quantum);
    const auto env = childEnvironment("", pipeWireEnv);
    const auto waitFor = [](const std::string& file) {
        const auto start = Clock::now();
        while (!std::filesystem::exists(file) && before(start, 15)) pauseMs(20);
        return std::filesystem::exists(file);
    };
    // Each process id is stored before the wait on its socket, so TearDown can stop the process
    // even when the assertion ends this method early.
    pipeWire.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + runtime + "/bus"}, env,
                             folder, path("dbus.log"), path("dbus.log")));
    ASSERT_TRUE(waitFor(runtime + "/bus")) << "no session bus: " << path("dbus.log");
    pipeWire.push_back(spawn({"pipewire"}, env, folder, path("pipewire.log"), path("pipewire.log")));
    ASSERT_TRUE(waitFor(runtime + "/pipewire-0")) << "pipewire did not start: " << path("pipewire.log");
    pipeWire.push_back(spawn({"wireplumber"}, env, folder, path("wireplumber.log"), path("wireplumber.log")));
    // This process is a client too, through the libjack pw-jack put first.
    for (const std::string& e : pipeWireEnv) {
        // Split at the first equals sign only: the bus address has another in its value,
        // "unix:path=...", which must stay whole. These variables must be set before recorder.open
        // looks for the server.
        const std::size_t equals = e.find('=');
        setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
    }
    ASSERT_TRUE(recorder.open("", path("sound.raw"), 30)) << "PipeWire's JACK took no client";
}

void JackWorld::startServer(uint32_t rate, uint32_t period) {
    // Synchronous (-S): each cycle waits for every client, so a client the machine keeps
    // waiting (the recorder among them, on a busy machine) slows the dummy backend down instead
    // of missing a cycle and leaving a hole in the recording.
    std::vector<std::string> argv = {
        "jackd", "-S", "-n", serverName, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)};
    // Once in a long while, on a busy machine, a jackd stops after its banner and never takes
    // a client: it is ended and started once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        server = spawn(argv, childEnvironment("", jackEnvironment()), folder, path("jackd.log"), path("jackd.log"));
        ASSERT_GT(server, 0);
        // Each attempt waits up to 15 seconds by default, so a server that takes no client fails
        // the test after about 30.
        if (recorder.open(serverName, path("sound.raw"))) return;
        stopServer(true);
    }
    FAIL() << "the test's jackd did not take clients: " << path("jackd.log");
}

void JackWorld::stopServer(bool hard) {
    // This guard also protects the kill below: with a pid of -1 it would signal every process the
    // user is allowed to signal.
    if (server <= 0) return;
    if (hard) {
        kill(server, SIGKILL);
        awaitExit(server, 5);
        server = -1;
    } else {
        stopChild(server);
    }
}

bool JackWorld::startJackProgram() {
    // The window comes first; connectFrom then waits separately for the ports garnove:out_left and
    // garnove:out_right.
    if (!startWithWindow(jackEnvironment())) return false;
    return recorder.connectFrom("garnove");
}

std::string JackWorld::windowTitle() {
    std::string name = tool({"xdotool", "getwindowname", window});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

bool JackWorld::waitForTitle(const std::string& pattern, double seconds) {
    const std::regex wanted(pattern);
    const auto start = Clock::now();
    while (before(start, seconds)) {
        // A match anywhere in the title is enough, so a pattern for the whole title needs its own
        // ^ and $.
        if (std::regex_search(windowTitle(), wanted)) return true;
        pauseMs(50);
    }
    return false;
}
