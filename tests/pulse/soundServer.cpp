// The private PulseAudio server of one test, its monitor recording, and the program's
// environment for each route to it.
#include "tests/pulse/soundServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uid_t ordinaryUser = 65534; // nobody

void pauseFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Waits until `file` is a socket or holds bytes, while `process` (the one that makes it) runs;
// a process that ended is reaped and becomes -1.
bool waitFor(const fs::path& file, pid_t& process, double seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        std::error_code ignored;
        if (fs::exists(file, ignored) && (fs::is_socket(file, ignored) || fs::file_size(file, ignored) > 0))
            return true;
        if (awaitExit(process, 0) != -1000) {
            process = -1;
            return false;
        }
        pauseFor(10);
    }
    return false;
}

std::string fileText(const std::string& path) {
    Bytes text = readFile(path);
    return std::string(text.begin(), text.end());
}

} // namespace

const char* routeName(Route route) { return route == Route::pulse ? "pulse" : "alsa"; }

bool SoundServer::onSdl12Compat() { return !sdl12CompatDir().empty(); }

void SoundServer::SetUp() {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    runtime = folder + "/pulse";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    if (geteuid() == 0) {
        std::string id = std::to_string(ordinaryUser);
        asUser = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        ASSERT_EQ(chown(folder.c_str(), ordinaryUser, ordinaryUser), 0);
        ASSERT_EQ(chown(runtime.c_str(), ordinaryUser, ordinaryUser), 0);
        launcher = asUser;
        // The build may lie where that user cannot reach it (a checkout under /root): the
        // user runs a copy from its own folder.
        std::error_code error;
        fs::copy_file(GARNOVE_PROGRAM, path("garnove"), error);
        ASSERT_FALSE(error) << "cannot copy the program: " << error.message();
        programPath = path("garnove");
    }
    // No autospawn: a client that finds no server must fail, not start one of its own.
    std::string clientConf = "autospawn = no\n";
    writeFile(path("client.conf"), Bytes(clientConf.begin(), clientConf.end()));
    // A desktop's ALSA set-up: the default device is the sound server.
    std::string asoundrc = "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    writeFile(path(".asoundrc"), Bytes(asoundrc.begin(), asoundrc.end()));
}

void SoundServer::TearDown() {
    stopChild(program); // the program first, so that it never meets a vanished server
    stopChild(monitor);
    stopChild(server);
    EndToEnd::TearDown();
}

void SoundServer::startServer(int rate) {
    sinkRate = rate;
    std::string r = std::to_string(rate);
    std::string script = "load-module module-null-sink sink_name=out rate=" + r +
                         " format=s16le channels=2\n"
                         "load-module module-native-protocol-unix socket=" +
                         runtime +
                         "/native auth-anonymous=1\n"
                         "set-default-sink out\n";
    writeFile(path("server.pa"), Bytes(script.begin(), script.end()));
    // The user's daemon.conf: the sink's rate as the server's only one, so that it never
    // switches rates to spare a resampler.
    std::string conf = "default-sample-rate = " + r + "\nalternate-sample-rate = " + r + "\n";
    std::string confFolder = folder + "/.config/pulse";
    fs::create_directories(confFolder);
    writeFile(confFolder + "/daemon.conf", Bytes(conf.begin(), conf.end()));
    if (!asUser.empty()) {
        for (const std::string& f : {folder + "/.config", confFolder})
            ASSERT_EQ(chown(f.c_str(), ordinaryUser, ordinaryUser), 0);
    }
    // Only the modules above (-n), and no realtime or nice requests (they would go through dbus).
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {"pulseaudio", "--daemonize=no", "-n", "--file=" + path("server.pa"), "--exit-idle-time=-1",
                             "--realtime=no", "--high-priority=no", "--use-pid-file=no", "--log-target=stderr"});
    // The socket an earlier server of this test left behind (one that was killed) answers no one.
    std::error_code ignored;
    fs::remove(runtime + "/native", ignored);
    server = spawn(argv, childEnvironment("", serverEnvironment()), folder, path("server.log"), path("server.log"));
    ASSERT_GT(server, 0);
    ASSERT_TRUE(waitFor(runtime + "/native", server, 10)) << "this test's sound server did not come up; its log:\n"
                                                          << fileText(path("server.log"));
    // Every client is sent to this socket alone (PULSE_SERVER, no autospawn): it has to be the
    // server's own, and listening (it binds the name a moment before it listens).
    std::string foreign;
    for (int tries = 0; tries < 500; ++tries) {
        foreign = foreignListener({{runtime + "/native", false}}, server);
        if (foreign.empty()) break;
        pauseFor(10);
    }
    ASSERT_EQ(foreign, "") << "the sound server's socket";
}

void SoundServer::startMonitor() {
    // An idle sink that has just come up settles its timing first; recording then starts
    // before the program connects, so the recording holds everything the program plays.
    pauseFor(200);
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {"parec", "--raw", "--format=s16le", "--channels=2", "--rate=" + std::to_string(sinkRate),
                             "--latency-msec=20", "-d", "out.monitor"});
    monitor = spawn(argv, childEnvironment("", serverEnvironment()), folder, path("sound.raw"), path("monitor.log"));
    ASSERT_GT(monitor, 0);
    ASSERT_TRUE(waitFor(path("sound.raw"), monitor, 10)) << "the monitor records nothing; its log:\n"
                                                         << fileText(path("monitor.log"));
}

std::vector<std::string> SoundServer::serverEnvironment() const {
    return {"HOME=" + folder, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
            "PULSE_SERVER=unix:" + runtime + "/native", "PULSE_CLIENTCONFIG=" + path("client.conf")};
}

std::vector<std::string> SoundServer::programEnvironment(Route route) const {
    std::vector<std::string> env = serverEnvironment();
    env.push_back(std::string("SDL_AUDIODRIVER=") + routeName(route));
    return env;
}

bool SoundServer::startWithSettledWindow(const std::vector<std::string>& environment) {
    if (!startWithWindow(environment)) return false;
    // The window counts as settled once it shows the program's screen (not only black) and
    // keeps its id.
    for (int tries = 0; tries < 60; ++tries) {
        std::string seen = window;
        std::string ppm = tool({"import", "-window", window, "-depth", "8", "ppm:-"});
        bool drawn = ppm.size() > 1000 && ppm.find_first_not_of('\0', ppm.size() / 2) != std::string::npos;
        pauseFor(250);
        findWindow();
        if (window.empty() || (drawn && window == seen)) break;
    }
    return !window.empty();
}

std::string SoundServer::serverTool(const std::vector<std::string>& argv) {
    std::vector<std::string> command = asUser;
    command.insert(command.end(), argv.begin(), argv.end());
    std::string out = path("tool.txt");
    pid_t pid = spawn(command, childEnvironment("", serverEnvironment()), folder, out, "");
    if (awaitExit(pid, 10) == -1000) stopChild(pid);
    Bytes text = readFile(out);
    return std::string(text.begin(), text.end());
}
