// The real-time check of garnove-jack's process callback (the RealtimeSanitizer build only):
// this process is a garnove-jack client on a jackd of its own (dummy backend, 64 frames), at
// 44100 Hz and at 48000 Hz through the resampler, while the main thread changes tempos, renders
// loops, edits tracks and runs every transport command, alone in a Link session and then with
// a Link peer of the test's own (in the network namespace tests/netns.sh makes for the whole
// test), so the session's timeline places the measures. The process callback carries the
// nonblocking mark, so the first allocation, lock, wait or I/O it reaches, in the engine, in
// libjack or in libsamplerate, ends the process with the sanitizer's report.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include <ableton/Link.hpp>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "platform/jack/jackAudio.h"
#include "platform/jack/linkSession.h"
#include "song/samples.h"
#include "tests/audio/audioFixture.h"

namespace {

// The test's own jackd, quiet, ended with this process however it ends (the sanitizer's report
// aborts it).
pid_t startServer(const std::string& name, uint32_t rate) {
    const std::string rateText = std::to_string(rate);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("jackd", "jackd", "-S", "-n", name.c_str(), "-d", "dummy", "-r", rateText.c_str(), "-p", "64",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stopServer(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Edits and transport commands for `seconds` while the process callback plays; the main loop's
// Link service runs each round, and `peer`, when there is one, moves the session's tempo now
// and then (fractional tempos too).
void playWhileEditing(double seconds, ableton::Link* peer = nullptr) {
    std::mt19937 rng(27);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int tempos[] = {999, 240, 120, 15};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        if (round % 40 == 0) {
            // As the tempo keys do it: the record's tempo, then the loops.
            song.tempo = tempos[round / 40 % 4];
            changeTempo(song.tempo);
        }
        if (peer && round % 40 == 20) {
            auto state = peer->captureAppSessionState();
            state.setTempo(tempos[round / 40 % 4] * 0.997, peer->clock().micros());
            peer->commitAppSessionState(state);
        }
        serviceLink();
        stressEdit(pick(10), pick(41), pick, rng);
        const std::optional<uint32_t> step = stepUnder(pick(70), static_cast<uint32_t>(pick(1100)));
        switch (pick(6)) {
        case 0: startStopSequencer(); break;
        case 1: playFromCursorOrHalt(step); break;
        case 2: toggleMode(); break;
        case 3: loadPatternColumn(step); break;
        case 4: snapshotPatternColumn(step); break;
        default: std::this_thread::sleep_for(std::chrono::milliseconds(5)); break;
        }
    }
}

} // namespace

TEST(JackRealtime, TheProcessCallbackThroughBothModesTempoChangesRendersAndTransport) {
    static const uint32_t slotBytes[] = {2000000, 180000, 10000};
    std::vector<uint8_t> slots[3];
    for (int s = 0; s < 3; ++s) {
        slots[s] = rampBytes(slotBytes[s], 100 * s);
        putInSlot(s, slots[s]);
    }
    std::vector<uint8_t> drum = rampBytes(30000, 7);
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());
    setenv("JACK_NO_START_SERVER", "1", 1);
    for (uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const std::string name = "garnove-realtime-" + std::to_string(getpid()) + "-" + std::to_string(rate);
        const pid_t server = startServer(name, rate);
        ASSERT_GT(server, 0);
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        std::string reason;
        bool connected = false;
        for (int tries = 0; tries < 200 && !connected; ++tries) {
            connected = connectJack(reason);
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(connected) << reason;
        EXPECT_EQ(jackStats.rate.load(), rate);
        // As start-up does it: the engine runs before any loop exists.
        applyTrackDefaults();
        SDL_PauseAudio(0);
        seqMode.store(true);
        keepEveryTrackBusy();
        changeTempo(240);
        measure.store(5);
        const uint64_t before = jackStats.cycles.load();
        // Alone in the Link session, the engine's beats lead it; then with a peer, the
        // session's timeline places the measures.
        startLink(120);
        playWhileEditing(2);
        ableton::Link peer(120);
        peer.enable(true);
        for (int i = 0; i < 100 && linkPeers() == 0; ++i) {
            serviceLink();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(linkPeers(), 1u) << "the test's own Link peer was not found";
        playWhileEditing(3, &peer);
        EXPECT_GT(jackStats.cycles.load() - before, 44100u * 3 / 64) << "the process callback did not run";
        SDL_PauseAudio(1);
        disconnectJack();
        peer.enable(false);
        stopLink();
        stopServer(server);
    }
}
