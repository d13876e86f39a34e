// The real-time check of garnove-jack's process callback (the RealtimeSanitizer build only):
// this process is a garnove-jack client on a jackd of its own (dummy backend, 64 frames), at
// 44100 Hz and at 48000 Hz through the resampler, while the main thread changes tempos, renders
// loops, edits tracks and runs every transport command, and a MIDI client of the test's own plays
// mutes, volumes, commands and clocks into midi_in and listens to midi_clock_out; alone in a Link
// session and then with a Link peer of the test's own (in the network namespace tests/netns.sh
// makes for the whole test), so the session's timeline places the measures. The process
// callback carries the
// nonblocking mark, so the first allocation, lock, wait or I/O it reaches, in the engine, in
// libjack or in libsamplerate, ends the process with the sanitizer's report.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>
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
#include "platform/jack/jackMidi.h"
#include "platform/jack/linkSession.h"
#include "song/samples.h"
#include "tests/audio/audioFixture.h"
#include "tests/jack/privateShm.h"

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

// This process as garnove-jack's client on the server `name`, once it takes clients.
bool connectOn(const std::string& name, std::string& reason) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    for (int tries = 0; tries < 200; ++tries) {
        if (connectJack(reason)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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

// A client of the test's own on the server: every cycle a few messages into garnove's midi_in
// (mutes, volumes, a clock, and now and then a command for the main thread, a transport
// message, a SysEx and running status), and an input on midi_clock_out, so that the process
// callback runs its whole MIDI path.
struct MidiFeeder {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    uint32_t cycle = 0;

    static int process(jack_nframes_t frames, void* self) {
        auto& f = *static_cast<MidiFeeder*>(self);
        void* buffer = jack_port_get_buffer(f.out, frames);
        jack_midi_clear_buffer(buffer);
        jack_port_get_buffer(f.in, frames);
        const uint32_t c = f.cycle++;
        const auto put = [&](jack_nframes_t at, std::initializer_list<uint8_t> bytes) {
            if (at < frames) jack_midi_event_write(buffer, at, bytes.begin(), bytes.size());
        };
        put(0, {0x90, static_cast<uint8_t>(35 + c % 41), 100});
        put(7, {static_cast<uint8_t>(0xB0 | (c % 16)), 7, static_cast<uint8_t>(c % 128)});
        put(20, {0xF8});
        put(33, {static_cast<uint8_t>(20 + c % 100), static_cast<uint8_t>(c % 128)}); // running status
        if (c % 50 == 0) put(40, {0xF0, 0x7E, 0x01, 0xF7});
        if (c % 50 == 25) put(50, {0x90, static_cast<uint8_t>(28 + c / 50 % 7), 64}); // a command's note
        if (c % 300 == 100) put(60, {0xFA});
        if (c % 300 == 200) put(60, {0xFC});
        if (c % 300 == 250) put(60, {0xFB});
        return 0;
    }
    // Opens the client once the server takes it and connects it to garnove's ports once they
    // exist.
    bool open(const std::string& server) {
        for (int tries = 0; tries < 600 && !client; ++tries) {
            jack_status_t status{};
            client = jack_client_open("feeder", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                      &status, server.c_str());
            if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!client) return false;
        out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, process, this);
        if (!out || !in || jack_activate(client) != 0) return false;
        const std::string garnove = std::string(jackClientName) + ":";
        for (int tries = 0; tries < 500; ++tries) {
            if (jack_connect(client, jack_port_name(out), (garnove + midiInPortName).c_str()) == 0 &&
                jack_connect(client, (garnove + midiClockPortName).c_str(), jack_port_name(in)) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// The feeder in a child process of its own, as a controller is another program: JACK's hand-over
// between processes is what the process callback meets (ThreadSanitizer cannot see it between
// two clients of one process). Ended with this process however it ends.
pid_t startFeeder(const std::string& server) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        static MidiFeeder feeder;
        if (!feeder.open(server)) _exit(1);
        for (;;) pause();
    }
    return pid;
}

void stopFeeder(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Edits and transport commands for `seconds` while the process callback plays; the commands
// MIDI hands to the main thread are taken from the ring as they come, the main loop's Link
// service runs each round, and `peer`, when there is one, moves the session's tempo now and then
// (fractional tempos too).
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
        for (MidiAction action; takeMidiCommand(action);) {}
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
    takePrivateShm();
    setenv("JACK_NO_START_SERVER", "1", 1);
    const uint32_t rates[] = {44100u, 48000u};
    const auto serverName = [](uint32_t rate) {
        return "garnove-realtime-" + std::to_string(getpid()) + "-" + std::to_string(rate);
    };
    // The feeders are forked before this process has threads of JACK's; each waits for its server.
    pid_t feeders[2];
    for (int i = 0; i < 2; ++i) {
        feeders[i] = startFeeder(serverName(rates[i]));
        ASSERT_GT(feeders[i], 0);
    }
    for (int i = 0; i < 2; ++i) {
        const uint32_t rate = rates[i];
        SCOPED_TRACE(rate);
        const std::string name = serverName(rate);
        const pid_t server = startServer(name, rate);
        ASSERT_GT(server, 0);
        std::string reason;
        ASSERT_TRUE(connectOn(name, reason)) << reason;
        EXPECT_EQ(jackStats.rate.load(), rate);
        // As start-up does it: the engine runs before any loop exists.
        applyTrackDefaults();
        SDL_PauseAudio(0);
        seqMode.store(true);
        keepEveryTrackBusy();
        changeTempo(240);
        measure.store(5);
        startMidiActions();
        const uint64_t before = jackStats.cycles.load();
        const uint64_t messages = midiStats.messages.load();
        // Alone in the Link session, the engine's beats lead it; then with a peer, the
        // session's timeline places the measures.
        startLink(120);
        playWhileEditing(2);
        ableton::Link peer(120);
        peer.enable(true);
        for (int tries = 0; tries < 100 && linkPeers() == 0; ++tries) {
            serviceLink();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(linkPeers(), 1u) << "the test's own Link peer was not found";
        playWhileEditing(3, &peer);
        EXPECT_GT(jackStats.cycles.load() - before, 44100u * 3 / 64) << "the process callback did not run";
        EXPECT_GT(midiStats.messages.load() - messages, 44100u * 3 / 64) << "midi_in read nothing";
        stopFeeder(feeders[i]);
        SDL_PauseAudio(1);
        disconnectJack();
        peer.enable(false);
        stopLink();
        stopServer(server);
    }
}

// The engine keeps to the server's frames through cycles it misses: with the audio lock held for
// 40 ms (some 27 cycles of 64 frames, each silent), the frames the engine has played stay the
// server's frames less the same offset as before, so its measures, its sound and its MIDI
// clock carry on where they would have been.
TEST(JackRealtime, CyclesMissedUnderTheLockKeepTheEngineOnTheServersFrames) {
    std::vector<uint8_t> drum = rampBytes(30000, 7);
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string name = "garnove-missed-" + std::to_string(getpid());
    const pid_t server = startServer(name, 44100);
    ASSERT_GT(server, 0);
    std::string reason;
    ASSERT_TRUE(connectOn(name, reason)) << reason;
    applyTrackDefaults();
    SDL_PauseAudio(0);
    seqMode.store(false); // performance mode: the engine moves every cycle it runs
    changeTempo(120);
    const uint32_t period = jackStats.period.load();
    // The server frame the engine's next frame plays on, less the engine's frames played so far,
    // read while the engine cannot move (the lock is taken between two cycles).
    const auto offset = [&] {
        SDL_LockAudio();
        const uint32_t m = measureBytes() / 4;
        const int64_t played = static_cast<int64_t>(totalMeasure.load()) * m + loopPos.load() / 4;
        const int64_t next = static_cast<int64_t>(jackStats.cycleFrame.load()) + period;
        SDL_UnlockAudio();
        return next - played;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t before = offset();
    const uint64_t missed = jackStats.missedCycles.load();
    const uint64_t caughtUp = jackStats.caughtUpFrames.load();
    SDL_LockAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SDL_UnlockAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t after = offset();
    const uint64_t missedNow = jackStats.missedCycles.load() - missed;
    EXPECT_GE(missedNow, 10u) << "the held lock left no cycle silent";
    EXPECT_EQ(jackStats.caughtUpFrames.load() - caughtUp, missedNow * period);
    EXPECT_EQ(after, before) << "the engine fell behind the server by " << after - before << " frames";
    SDL_PauseAudio(1);
    disconnectJack();
    stopServer(server);
}
