// End-to-end harness: processes, the X server, keys, captures, recordings and the in-process
// engine that says what the program should sound like.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/startState.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/samples.h"
#include "song/song.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

static Clock::time_point deadlineIn(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// --- files -----------------------------------------------------------------------------------

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

static void putLe(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

static void putSample(Bytes& out, double value) {
    long v = std::lround(value);
    v = std::max(-32768L, std::min(32767L, v));
    putLe(out, static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xFFFF, 2);
}

Bytes loopSignal(uint32_t frames) {
    Bytes pcm;
    pcm.reserve(frames * 4u);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        double t = i / 44100.0;
        double wobble = 0.6 + 0.4 * std::sin(2 * pi * 0.7 * t);
        // An offset keeps the signal away from zero, so every part of it is heard.
        putSample(pcm, 3000 + wobble * (4000 * std::sin(2 * pi * 220 * t) + 2500 * std::sin(2 * pi * 331 * t)));
        putSample(pcm, -2000 + wobble * (3500 * std::sin(2 * pi * 165 * t + 1) + 3000 * std::sin(2 * pi * 442 * t)));
    }
    return pcm;
}

Bytes drumSignal() {
    Bytes pcm;
    const double pi = 3.14159265358979323846;
    double phase = 0;
    for (int i = 0; i < 22050 / 4; ++i) {
        double t = i / 44100.0;
        phase += 2 * pi * (50 + 120 * std::exp(-t * 30)) / 44100.0;
        double v = 12000 * std::exp(-t * 18) * std::sin(phase) + 500;
        putSample(pcm, v);
        putSample(pcm, v);
    }
    return pcm;
}

std::string sdl12CompatDir() {
    const char* dir = std::getenv("GARNOVE_SDL12_COMPAT");
    return dir ? dir : "";
}

// --- processes -------------------------------------------------------------------------------

static std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The environment a child gets: the caller's PATH and HOME, and nothing of SDL's, so that the
// dummy drivers the test runner sets for in-process tests never reach the real program.
std::vector<std::string> childEnvironment(const std::string& display, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME", "LANG"}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    for (const auto& e : extra) {
        std::size_t equals = e.find('=');
        std::string name = (equals == std::string::npos ? e : e.substr(0, equals)) + "=";
        std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (equals != std::string::npos) env.push_back(e);
    }
    return env;
}

// Starts `argv` in `cwd` with standard output and error going to the given files (or /dev/null);
// `keepFd`, when not -1, becomes descriptor 3 of the child.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd,
            const std::string& outPath, const std::string& errPath, int keepFd) {
    auto args = cStrings(argv);
    auto envp = cStrings(env);
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.empty() ? "/dev/null" : errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (keepFd != -1) dup2(keepFd, 3);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Exit status of `pid` once it ends within `seconds`; -1000 when it is still running.
int awaitExit(pid_t pid, double seconds) {
    auto deadline = deadlineIn(seconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        }
        if (r < 0) return -1001;
        if (Clock::now() > deadline) return -1000;
        pause(5);
    }
}

// Ends a child this harness started: a polite signal, then a hard one.
void stopChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (awaitExit(pid, 3) == -1000) {
        kill(pid, SIGKILL);
        awaitExit(pid, 3);
    }
    pid = -1;
}

// Runs a tool with the test's X display and returns its standard output; `status` gets its
// exit status.
static std::string runTool(const std::vector<std::string>& argv, const std::string& display, int* status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<std::string> args = argv;
    auto cargs = cStrings(args);
    auto env = childEnvironment(display, {});
    auto envp = cStrings(env);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(devnull, 2);
        close(fds[0]);
        execvpe(cargs[0], cargs.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[65536];
    auto deadline = deadlineIn(15);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    int code = awaitExit(pid, 5);
    if (code == -1000) {
        kill(pid, SIGKILL);
        code = awaitExit(pid, 5);
    }
    if (status) *status = code;
    return out;
}

static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// --- the screen ------------------------------------------------------------------------------

uint32_t to565(uint32_t rgb) {
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
}

uint32_t pixel565(const Image& image, int x, int y) {
    const uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return to565(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
}

uint32_t cellBackground(const Image& image, int column, int row) {
    std::map<uint32_t, int> counts;
    int x0 = 10 + 8 * column, y0 = 10 + 15 * row;
    for (int y = y0; y < y0 + 15 && y < image.height; ++y)
        for (int x = x0; x < x0 + 8 && x < image.width; ++x) ++counts[pixel565(image, x, y)];
    uint32_t best = 0;
    int bestCount = -1;
    for (auto [colour, count] : counts)
        if (count > bestCount) best = colour, bestCount = count;
    return best;
}

static std::string hex565(uint32_t c) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X%02X%02X (565)", (c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3);
    return text;
}

std::string failedCells(const Image& image, const std::vector<CellCheck>& checks) {
    std::string out;
    for (const auto& c : checks) {
        uint32_t got = cellBackground(image, c.column, c.row);
        if (got != to565(c.background)) {
            char line[200];
            std::snprintf(line, sizeof line, "  %s at cell (%d, %d): background %s, expected %06X\n", c.what, c.column,
                          c.row, hex565(got).c_str(), c.background);
            out += line;
        }
    }
    return out;
}

bool cellsShow(const Image& image, int column, int row, const char* text, uint32_t foreground, uint32_t background) {
    if (!TTF_WasInit()) TTF_Init();
    static TTF_Font* programFont = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", 14);
    if (programFont == nullptr) return false;
    const SDL_Color fg{static_cast<Uint8>(foreground >> 16), static_cast<Uint8>(foreground >> 8),
                       static_cast<Uint8>(foreground), 0};
    const SDL_Color bg{static_cast<Uint8>(background >> 16), static_cast<Uint8>(background >> 8),
                       static_cast<Uint8>(background), 0};
    SDL_Surface* glyphs = TTF_RenderText_Shaded(programFont, text, fg, bg);
    if (glyphs == nullptr) return false;
    const int x0 = 10 + 8 * column, y0 = 10 + 15 * row;
    bool same = glyphs->format->BytesPerPixel == 1;
    for (int y = 0; same && y < glyphs->h && y0 + y < image.height; ++y)
        for (int x = 0; same && x < glyphs->w && x0 + x < image.width; ++x) {
            const uint8_t index = static_cast<const uint8_t*>(glyphs->pixels)[y * glyphs->pitch + x];
            const int last = glyphs->format->palette->ncolors - 1;
            if (index == 0) same = pixel565(image, x0 + x, y0 + y) == to565(background);
            else if (index == last) same = pixel565(image, x0 + x, y0 + y) == to565(foreground);
        }
    SDL_FreeSurface(glyphs);
    return same;
}

bool imageShowsText(const Image& image, const char* text) {
    int x = 0, y = 0;
    return findTextInImage(image, text, x, y);
}

bool findTextInImage(const Image& image, const char* text, int& centreX, int& centreY) {
    if (!TTF_WasInit()) TTF_Init();
    static TTF_Font* programFont = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", 14);
    if (!programFont) return false;
    SDL_Color white{255, 255, 255, 0};
    SDL_Surface* glyphs = TTF_RenderText_Solid(programFont, text, white);
    if (!glyphs) return false;
    // The glyph mask, and the rows and columns that hold ink.
    int w = glyphs->w, h = glyphs->h, left = w, right = -1, top = h, bottom = -1;
    std::vector<uint8_t> mask(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t ink = static_cast<uint8_t*>(glyphs->pixels)[y * glyphs->pitch + x] != 0;
            mask[y * w + x] = ink;
            if (ink)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
        }
    SDL_FreeSurface(glyphs);
    if (right < 0) return false;
    // The text must stand alone: a little paper before its first stroke and after its last
    // character cell, so that "Error" is not found inside "Errors".
    const int from = left - 2, to = w + 3;
    auto inkAt = [&](int x, int y) { return x >= 0 && x < w && mask[y * w + x] != 0; };
    int inkX = -1, inkY = -1;
    for (int y = top; y <= bottom && inkX < 0; ++y)
        for (int x = left; x <= right; ++x)
            if (inkAt(x, y)) {
                inkX = x, inkY = y;
                break;
            }
    for (int oy = -top; oy + bottom < image.height; ++oy)
        for (int ox = -from; ox + to < image.width; ++ox) {
            uint32_t ink = pixel565(image, ox + inkX, oy + inkY);
            uint32_t paper = pixel565(image, ox + from, oy + top);
            if (ink == paper) continue;
            bool match = true;
            for (int y = top; y <= bottom && match; ++y)
                for (int x = from; x <= to; ++x)
                    if (pixel565(image, ox + x, oy + y) != (inkAt(x, y) ? ink : paper)) {
                        match = false;
                        break;
                    }
            if (match) {
                centreX = ox + (left + right) / 2;
                centreY = oy + (top + bottom) / 2;
                return true;
            }
        }
    return false;
}

static bool parsePpm(const std::string& data, Image& image) {
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    if (magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0) return false;
    in.get();
    std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
    auto start = static_cast<std::size_t>(in.tellg());
    if (data.size() < start + bytes) return false;
    image.rgb.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + bytes));
    return true;
}

// --- the in-process engine -------------------------------------------------------------------

void engineAtStartUp(Bytes& drum) {
    for (int s = 0; s < slotCount; ++s) mainSample[s] = nullptr; // the harness's own data
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());
    resetToStartUp();
    seedRandom(65015);
}

void engineLoadSlot(int slot, Bytes& pcm, const char* name) {
    std::snprintf(song.sampleNames[slot], nameBytes, "%s", name);
    mainSample[slot] = pcm.data();
    mainSampleLen[slot] = static_cast<uint32_t>(pcm.size());
}

Bytes engineBuffers(std::size_t buffers) {
    Bytes out(buffers * deviceBufferBytes, 0); // the device hands the callback silence
    for (std::size_t i = 0; i < buffers; ++i) callback(nullptr, out.data() + i * deviceBufferBytes, deviceBufferBytes);
    return out;
}

std::size_t firstSoundingBuffer(const Bytes& recording) {
    std::size_t i = 0;
    while (i < recording.size() && recording[i] == 0) ++i;
    return i / deviceBufferBytes;
}

std::size_t firstSoundingFrame(const Bytes& pcm) {
    std::size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0) ++i;
    return i < pcm.size() ? i - i % 4 : pcm.size();
}

std::string firstDifference(const Bytes& actual, const Bytes& expected, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (i >= actual.size() || i >= expected.size()) return "one of them ends at byte " + std::to_string(i);
        if (actual[i] != expected[i]) {
            std::size_t buffer = i / deviceBufferBytes;
            return "first difference at byte " + std::to_string(i) + " (device buffer " + std::to_string(buffer) +
                   ", measure " + std::to_string(i / 176400) + " at tempo 120): recorded " + std::to_string(actual[i]) +
                   ", expected " + std::to_string(expected[i]);
        }
    }
    return {};
}

// --- servers -------------------------------------------------------------------------------

pid_t socketPeer(const std::string& name, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = abstract ? name.substr(1) : name; // the abstract name without its '@'
    if (path.size() + (abstract ? 1 : 0) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    // Without blocking: a listener whose queue is full (a stopped server) is no peer to wait on.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    pid_t peer = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) peer = credentials.pid;
    } else if (errno == EAGAIN) {
        peer = 0; // someone listens there, but takes no connection: not this test's server
    }
    close(fd);
    return peer;
}

std::string foreignListener(const std::vector<std::pair<std::string, bool>>& sockets, pid_t server) {
    std::string problems;
    bool answered = false;
    for (const auto& [name, abstract] : sockets) {
        pid_t peer = socketPeer(name, abstract);
        if (peer == -1) continue;
        answered = true;
        // A peer in another PID namespace shows as 0.
        if (peer != server)
            problems +=
                name + " is served by process " + std::to_string(peer) + ", not by " + std::to_string(server) + "\n";
    }
    if (!answered) problems += "nothing answers at " + sockets.front().first + "\n";
    return problems;
}

// --- the fixture -----------------------------------------------------------------------------

void EndToEnd::SetUp() {
    folder = makeScratchFolder("e2e").string();
    ASSERT_FALSE(folder.empty());
    startXServer();
}

void EndToEnd::startXServer() {
    // Xvfb writes its display number to descriptor 3 once it listens. The number is drawn at
    // random from a high range rather than left to -displayfd, which takes the lowest free one:
    // a server that is ending (another test's) removes its socket file in /tmp/.X11-unix after it
    // has given up its number, and would remove the one a new server at that number had just
    // made, which a program in a network namespace of its own (where the abstract socket is not
    // seen) needs. A number in use ends the new server at once: another is drawn.
    // 24 bits a pixel, as desktops have: each SDL 1.2 turns the 16-bit surface into the
    // screen's colours exactly. (On a 16-bit screen Xvfb offers a DirectColor visual, and each
    // library fills its colour map its own way: sdl12-compat's shows black as 080008.)
    std::mt19937 pick(std::random_device{}());
    std::string number;
    for (int attempt = 0; attempt < 8 && number.find('\n') == std::string::npos; ++attempt) {
        const std::string wanted = std::to_string(std::uniform_int_distribution<int>(1000, 60000)(pick));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xserver = spawn(
            {"Xvfb", ":" + wanted, "-displayfd", "3", "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"},
            childEnvironment("", {}), folder, folder + "/xvfb.log", folder + "/xvfb.log", fds[1]);
        close(fds[1]);
        number.clear();
        bool closed = false; // the server closed its end: it is ending
        auto deadline = deadlineIn(15);
        while (number.find('\n') == std::string::npos && !closed && Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char c[16];
                ssize_t n = read(fds[0], c, sizeof c);
                if (n > 0) number.append(c, static_cast<std::size_t>(n));
                closed = n <= 0;
            }
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) break;
        // A server that ended is reaped here: its number is no one's to signal any more.
        const bool ended = awaitExit(xserver, closed ? 3 : 0) != -1000;
        if (ended) xserver = -1;
        if (!ended || attempt == 7) {
            Bytes log = readFile(path("xvfb.log"));
            FAIL() << "this test's Xvfb did not start (" << (ended ? "it ended" : "no display number")
                   << "); its log:\n"
                   << std::string(log.begin(), log.end());
        }
    }
    display = ":" + trim(number);
    // Xlib reaches ":N" by the abstract socket first, then by the file in /tmp/.X11-unix: both
    // have to lead to this test's server, or the program would talk to someone else's (another
    // container's X server on the same network, say, which this one cannot see the lock of).
    std::string foreign = foreignListener(
        {{"@/tmp/.X11-unix/X" + trim(number), true}, {"/tmp/.X11-unix/X" + trim(number), false}}, xserver);
    ASSERT_EQ(foreign, "") << "display " << display << " is not this test's Xvfb alone";
}

void EndToEnd::TearDown() {
    stopChild(program);
    stopChild(xserver);
    if (HasFailure()) {
        std::printf("The working folder is kept for a look: %s\n", folder.c_str());
    } else if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

void EndToEnd::startProgram(const std::vector<std::string>& environment) {
    exitStatus = -1;
    // Both SDL 1.2 libraries read these names; each paces the disk driver by the delay between
    // device buffers, 10 ms here (about 18 times faster than the sound plays).
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + path("sound.raw"),
                                    "SDL_DISKAUDIODELAY=10"};
    // On sdl12-compat the program loads it as a user would: through LD_LIBRARY_PATH.
    if (const char* libraries = std::getenv("LD_LIBRARY_PATH"))
        env.push_back(std::string("LD_LIBRARY_PATH=") + libraries);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // sdl12-compat unloads SDL 2, and the libraries SDL 2 brought in, before the leak check at
    // exit, so the few blocks those keep for good have no names there to suppress them by. The
    // leak check of the program's own memory is the classic run's; every other check stays.
    if (!sdl12CompatDir().empty()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
#endif
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> argv = launcher;
    argv.push_back(programPath);
    program = spawn(argv, childEnvironment(display, env), folder, path("stdout.txt"), path("stderr.txt"));
    ASSERT_GT(program, 0);
}

void EndToEnd::findWindow() {
    auto deadline = deadlineIn(10);
    window.clear();
    while (window.empty() && Clock::now() < deadline) {
        std::string found = runTool({"xdotool", "search", "--onlyvisible", "--name", windowTitlePattern}, display);
        window = trim(found.substr(0, found.find('\n')));
        if (window.empty()) {
            ASSERT_TRUE(programRunning()) << "the program ended before its window appeared:\n"
                                          << programOutput() << programErrors();
            pause(20);
        }
    }
    ASSERT_FALSE(window.empty()) << "no window whose title matches " << windowTitlePattern;
    // sdl12-compat may replace its first window while it sets the video mode (on a busy machine
    // the first one can be seen), and keys sent to that one are lost: the window counts once
    // it is still the one found a moment later.
    for (int tries = 0; tries < 20; ++tries) {
        pause(150);
        std::string found = runTool({"xdotool", "search", "--onlyvisible", "--name", windowTitlePattern}, display);
        std::string again = trim(found.substr(0, found.find('\n')));
        if (again == window || (again.empty() && !programRunning())) break;
        if (!again.empty()) window = again;
    }
    // Without a window manager the keyboard focus has to be given by hand; the pointer goes
    // over the window too, as a user's would be.
    runTool({"xdotool", "windowfocus", window}, display);
    runTool({"xdotool", "mousemove", "--window", window, "500", "370"}, display);
}

bool EndToEnd::startWithWindow(const std::vector<std::string>& environment) {
    startProgram(environment);
    if (program > 0) findWindow();
    return !window.empty();
}

void EndToEnd::keys(const std::vector<std::string>& names) {
    // Real key events through the XTEST extension, each pressed and released: synthetic events
    // sent to a window carry no time stamps, and SDL takes a release followed by a press of the
    // same key as key repeat and drops both.
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers", "--delay", "25"};
    argv.insert(argv.end(), names.begin(), names.end());
    int status = 0;
    runTool(argv, display, &status);
    ASSERT_EQ(status, 0) << "xdotool key failed";
}

void EndToEnd::click(int x, int y) {
    int status = 0;
    runTool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}, display,
            &status);
    ASSERT_EQ(status, 0) << "xdotool click failed";
}

void EndToEnd::typeText(const std::string& text) {
    std::vector<std::string> names;
    for (char c : text) names.push_back(std::string(1, c));
    keys(names);
}

void EndToEnd::answerPrompt(const std::string& key, const std::string& text) {
    keys({key});
    typeText(text);
    keys({"Return"});
}

void EndToEnd::loadFirstSlotAndWait(const std::string& name, double seconds) {
    answerPrompt("F1", name);
    waitForCells({{"track 1's row number once its slot holds a sample", 0, 6, 0xFF00FF}}, seconds);
}

void EndToEnd::loadSongAndWait(const std::string& name, double seconds) {
    answerPrompt("l", name);
    const std::string shown = "file: " + name + ".lll ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cellsShow(capture(), 15, 1, shown.c_str(), 0xFF00FF, 0x00FF00)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the status line never showed \"" << shown << "\"";
        usleep(50000);
    }
}

void EndToEnd::closeWindow() {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    Window w = std::stoul(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &event);
    XCloseDisplay(x);
}

std::vector<std::string> EndToEnd::programLibraries() {
    std::ifstream maps("/proc/" + std::to_string(program) + "/maps");
    std::vector<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string file = line.substr(slash);
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
    return files;
}

std::string EndToEnd::tool(const std::vector<std::string>& argv) { return runTool(argv, display); }

Image EndToEnd::capture() {
    Image image;
    int status = 0;
    std::string ppm = runTool({"import", "-window", window, "-depth", "8", "ppm:-"}, display, &status);
    if (status != 0 || !parsePpm(ppm, image)) ADD_FAILURE() << "could not capture window " << window;
    return image;
}

void EndToEnd::saveScreenshot(const std::string& target) {
    int status = 0;
    runTool({"import", "-window", window, "png:" + target}, display, &status);
    EXPECT_EQ(status, 0) << "could not write " << target;
}

void EndToEnd::playStretches(const std::vector<Stretch>& stretches, int buffers) {
    for (const Stretch& s : stretches) {
        waitForRecording(recordingSize() + static_cast<std::size_t>(buffers) * deviceBufferBytes);
        if (!s.key) break;
        keys({s.key});
        waitForCells({s.shows});
        ASSERT_FALSE(HasFailure()) << "the screen does not show the key " << s.key << " taking effect";
    }
}

void EndToEnd::waitForCells(const std::vector<CellCheck>& checks, double seconds) {
    auto deadline = deadlineIn(seconds);
    std::string failed;
    do {
        Image image = capture();
        if (image.width == 0) return;
        failed = failedCells(image, checks);
        if (failed.empty()) return;
        pause(50);
    } while (Clock::now() < deadline);
    ADD_FAILURE() << "the screen does not show what it should:\n" << failed;
}

int EndToEnd::waitForExit(double seconds) {
    if (program <= 0) return exitStatus;
    int status = awaitExit(program, seconds);
    if (status == -1000) {
        ADD_FAILURE() << "the program did not end within " << seconds << " s";
        stopChild(program);
        return status;
    }
    program = -1;
    exitStatus = status;
    return status;
}

bool EndToEnd::programRunning() {
    if (program <= 0) return false;
    int status = awaitExit(program, 0);
    if (status == -1000) return true;
    program = -1;
    exitStatus = status;
    return false;
}

std::string EndToEnd::programOutput() {
    Bytes b = readFile(path("stdout.txt"));
    return std::string(b.begin(), b.end());
}

std::string EndToEnd::programErrors() {
    Bytes b = readFile(path("stderr.txt"));
    return std::string(b.begin(), b.end());
}

Bytes EndToEnd::recording() { return readFile(path("sound.raw")); }

std::size_t EndToEnd::recordingSize() {
    std::error_code ignored;
    auto size = fs::file_size(path("sound.raw"), ignored);
    return ignored ? 0 : static_cast<std::size_t>(size);
}

void EndToEnd::waitForRecording(std::size_t bytes, double seconds) {
    auto deadline = deadlineIn(seconds);
    while (recordingSize() < bytes) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the recording stays at " << recordingSize() << " bytes, short of " << bytes;
            return;
        }
        pause(5);
    }
}

void EndToEnd::waitForSound(std::size_t bytes, double seconds) {
    auto deadline = deadlineIn(seconds);
    for (;;) {
        Bytes recorded = recording();
        std::size_t sounding = recorded.size() - firstSoundingFrame(recorded);
        if (sounding >= bytes) return;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the recording holds " << sounding << " bytes from its first sound, short of " << bytes;
            return;
        }
        pause(20);
    }
}

void EndToEnd::waitForFileSize(const std::string& name, std::size_t bytes, double seconds) {
    auto deadline = deadlineIn(seconds);
    std::error_code error;
    while (fs::file_size(path(name), error) != bytes || error) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << name << " does not reach " << bytes << " bytes ("
                          << (error ? std::string("missing") : std::to_string(fs::file_size(path(name), error))) << ")";
            return;
        }
        pause(10);
    }
}

void EndToEnd::copyFromRunDir(const std::string& name) {
    std::error_code error;
    fs::copy_file(std::string(GARNOVE_RUN_DIR) + "/" + name, path(name), fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "cannot copy " << name << " from " << GARNOVE_RUN_DIR << ": " << error.message();
}

void EndToEnd::copyDemo(Song& demo) {
    Bytes record = readFile(std::string(GARNOVE_RUN_DIR) + "/demo.lll");
    ASSERT_EQ(record.size(), songBytes) << "no demo song in " << GARNOVE_RUN_DIR;
    std::memcpy(&demo, record.data(), songBytes);
    for (const char* name : {"demo.lll", "drum_sample.wav", "fixedsys.ttf"}) copyFromRunDir(name);
    for (const auto& name : demo.sampleNames) {
        std::string file(name, strnlen(name, nameBytes));
        if (!file.empty()) copyFromRunDir(file);
    }
}

void EndToEnd::engineStartsDemo() {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Bytes record = readFile(path("demo.lll"));
    ASSERT_EQ(record.size(), songBytes);
    std::memcpy(&song, record.data(), songBytes);
    for (int s = 0; s < slotCount; ++s) {
        if (song.sampleNames[s][0] != 0) {
            EXPECT_TRUE(loadSampleSlot(s)) << "the demo's sample in slot " << s + 1;
        }
    }
    EXPECT_TRUE(loadDrumSample());
    ASSERT_EQ(chdir(here), 0);
    changeTempo(song.tempo);
    seqMode.store(true);
    startAtStep(0);
}
