// garnove-jack's JACK client. The real-time part (the process callback and what it calls) comes
// first and is marked: nothing in it allocates, locks, logs or waits. The rest runs on the main
// thread, or on JACK's notification thread where it says so.
#include "platform/jack/jackAudio.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <SDL.h>

#include "audio/playback.h"
#include "platform/jack/jackMidi.h"
#include "platform/jack/jackPeriod.h"
#include "platform/jack/jackTransport.h"
#include "platform/jack/linkSession.h"

JackStats jackStats;

// The client and its ports: written by the main thread while no process callback runs (before
// activation, after shutdown or close).
static jack_client_t* client = nullptr;
static jack_port_t* ports[2] = {nullptr, nullptr};

// SDL_PauseAudio(0) has been called: the engine may play. Main thread writes (release), the
// process callback reads (acquire).
static std::atomic<bool> enginePlays{false};

// The audio lock. The main thread sets mainHolds and then checks audioInside; the process
// callback sets audioInside and then checks mainHolds (both sequentially consistent), so at
// most one of them goes on. Only the main side ever waits.
static std::atomic<bool> mainHolds{false};
static std::atomic<bool> audioInside{false};
// When the next cycle is due, in JACK's microseconds; written by the process callback.
static std::atomic<uint64_t> nextCycleAt{0};
static std::atomic<bool> clientActive{false};
// The playback latency JACK reports for the ports (frames), read by the main thread.
static std::atomic<uint32_t> outputLatency{0};

// ---- the process thread: real-time safe from here to the end of the marked section ----------

// libjack's calls carry no nonblocking mark, so the compile-time check cannot follow them; the
// real-time sanitizer checks everything the process callback reaches as it runs.
#if defined(__clang__) && defined(__has_warning)
#if __has_warning("-Wfunction-effects")
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
#define GARNOVE_JACK_EFFECTS_PUSHED 1
#endif
#endif

// A cycle the engine misses because the main thread holds the audio lock is silent, while the
// rest of the graph plays on: the next cycle that runs first moves the engine through the frames
// it missed, unheard, with the MIDI mutes and volumes of those frames at theirs, so that after a
// miss the sound, its measures and the MIDI clock are where they would have been. A jump of the
// server's own frame clock (a period change, or a cycle the server ran without any client) is
// not caught up on: no client played those frames, and the engine follows the graph. Process
// thread only.
static uint32_t missedFrames = 0;      // frames of the cycles missed since the last one that ran
static jack_nframes_t catchUpFrom = 0; // the server frame the first of them began on

static void heldBackEvents(uint32_t frames, PeriodRender render) GARNOVE_NONBLOCKING {
    playHeldBackMidi(catchUpFrom, frames, render);
}

static int process(jack_nframes_t frames, void*) GARNOVE_NONBLOCKING {
    auto* left = static_cast<float*>(jack_port_get_buffer(ports[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(ports[1], frames));
    jack_nframes_t currentFrames = 0;
    jack_time_t currentUsecs = 0, nextUsecs = 0;
    float periodUsecs = 0;
    if (jack_get_cycle_times(client, &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) == 0)
        nextCycleAt.store(nextUsecs, std::memory_order_relaxed);
    else currentFrames = jack_last_frame_time(client);
    jackStats.cycles.fetch_add(1, std::memory_order_relaxed);
    jackStats.cycleFrame.store(currentFrames, std::memory_order_relaxed);

    const bool engineOn = enginePlays.load(std::memory_order_acquire) && frames <= maxPeriodFrames;
    const uint32_t behind = engineOn ? missedFrames : 0;
    bool played = false;
    if (engineOn) {
        audioInside.store(true, std::memory_order_seq_cst);
        if (!mainHolds.load(std::memory_order_seq_cst)) {
            if (behind > 0) {
                // On the timeline of the cycle before, which the missed frames continue.
                skipPeriod(behind, heldBackEvents);
                jackStats.caughtUpFrames.fetch_add(behind, std::memory_order_relaxed);
            }
            linkCycle(currentFrames, frames, currentUsecs, jackStats.rate.load(std::memory_order_relaxed),
                      outputLatency.load(std::memory_order_relaxed) + periodDelayFrames());
            // From the engine's position before it runs.
            playMidiClock(frames, periodResamples() ? ClockCycle::still : ClockCycle::plays);
            renderPeriod(left, right, frames, playMidiCycle); // each event at its frame
            missedFrames = 0;
            played = true;
        } else {
            jackStats.missedCycles.fetch_add(1, std::memory_order_relaxed);
            if (missedFrames == 0) catchUpFrom = currentFrames;
            if (missedFrames + frames <= catchUpFrames) missedFrames += frames;
        }
        audioInside.store(false, std::memory_order_release);
    } else {
        missedFrames = 0;
    }
    if (!played) {
        const bool missed = engineOn && !periodResamples();
        playMidiClock(frames, missed ? ClockCycle::missed : ClockCycle::still, behind);
        holdBackMidiCycle(frames, currentFrames);
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
    return 0;
}

#ifdef GARNOVE_JACK_EFFECTS_PUSHED
#pragma clang diagnostic pop
#endif
// ---- end of the real-time section ----------------------------------------------------------

// JACK's notification thread: stored only; the title follows on the main thread.
static int periodChanged(jack_nframes_t frames, void*) {
    jackStats.period.store(frames, std::memory_order_relaxed);
    return 0;
}

// The ports carry sound made in the cycle that plays it; the resampler alone delays it.
static void reportLatency(jack_latency_callback_mode_t mode, void*) {
    if (mode != JackCaptureLatency) return;
    jack_latency_range_t range{periodDelayFrames(), periodDelayFrames()};
    for (jack_port_t* port : ports)
        if (port) jack_port_set_latency_range(port, JackCaptureLatency, &range);
}

// JACK's thread, when the server goes away: a flag for the main thread; no JACK call here.
static void serverShutDown(void*) {
    clientActive.store(false, std::memory_order_seq_cst);
    jackStats.serverGone.store(true, std::memory_order_release);
}

static std::string statusText(jack_status_t status) {
    if (status & JackServerFailed) return "no JACK server is running";
    if (status & JackVersionError) return "the server speaks another protocol version";
    if (status & JackShmFailure) return "cannot reach the server's shared memory";
    if (status & JackNameNotUnique) return "the client name is taken";
    if (status & JackInvalidOption) return "invalid option";
    if (status & JackInitFailure) return "the client could not be initialised";
    return "status " + std::to_string(static_cast<int>(status));
}

// Connects each port to one of the first two physical playback ports there are.
static void connectPhysical() {
    const char** playback =
        jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!playback) return;
    for (int i = 0; i < 2 && playback[i]; ++i) jack_connect(client, jack_port_name(ports[i]), playback[i]);
    jack_free(playback);
}

// libjack's own messages: the program says in one line what failed, and tries again quietly
// while the server is gone.
static void quiet(const char*) {}

bool connectJack(std::string& reason) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* opened = jack_client_open(jackClientName, JackNoStartServer, &status);
    if (!opened) {
        reason = statusText(status);
        return false;
    }
    client = opened;
    for (int i = 0; i < 2; ++i)
        ports[i] = jack_port_register(client, jackPortNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    registerMidiPorts(client); // without it the instrument plays on, without MIDI
    const uint32_t rate = jack_get_sample_rate(client);
    if (!preparePeriods(rate)) {
        reason = "no resampler from 44100 Hz to " + std::to_string(rate) + " Hz";
        jack_client_close(client);
        client = nullptr;
        return false;
    }
    jackStats.rate.store(rate, std::memory_order_relaxed);
    jackStats.period.store(jack_get_buffer_size(client), std::memory_order_relaxed);
    jack_set_process_callback(client, process, nullptr);
    jack_set_buffer_size_callback(client, periodChanged, nullptr);
    jack_set_latency_callback(client, reportLatency, nullptr);
    jack_on_shutdown(client, serverShutDown, nullptr);
    if (!ports[0] || !ports[1] || jack_activate(client) != 0) {
        reason = "the client could not register its ports or start";
        jack_client_close(client);
        client = nullptr;
        return false;
    }
    clientActive.store(true, std::memory_order_seq_cst);
    jackStats.serverGone.store(false, std::memory_order_release);
    connectPhysical();
    attachTransport(client);
    return true;
}

void disconnectJack() {
    if (!client) return;
    clientActive.store(false, std::memory_order_seq_cst);
    jack_client_close(client);
    client = nullptr;
    ports[0] = ports[1] = nullptr;
    stopMidi();
}

std::string jackTitle() {
    if (!client || jackStats.serverGone.load(std::memory_order_acquire))
        return "G A R N O V E - JACK server gone, reconnecting";
    return "G A R N O V E - JACK " + std::to_string(jackStats.period.load(std::memory_order_relaxed)) + " frames" +
           linkTitle();
}

void serviceJack() {
    static std::string shownTitle;
    static auto lastTry = std::chrono::steady_clock::now();
    if (client && jackStats.serverGone.load(std::memory_order_acquire)) {
        // The shutdown callback has run: the process thread is done with the client.
        jack_client_close(client);
        client = nullptr;
        ports[0] = ports[1] = nullptr;
        lastTry = std::chrono::steady_clock::now();
    }
    if (!client && std::chrono::steady_clock::now() - lastTry >= std::chrono::milliseconds(reconnectMilliseconds)) {
        lastTry = std::chrono::steady_clock::now();
        std::string ignored;
        connectJack(ignored);
    }
    if (client && ports[0]) {
        jack_latency_range_t range{};
        jack_port_get_latency_range(ports[0], JackPlaybackLatency, &range);
        outputLatency.store(range.max, std::memory_order_relaxed);
    }
    serviceLink();
    if (client) serviceTransport(client);
    const std::string title = jackTitle();
    if (title != shownTitle) {
        SDL_WM_SetCaption(title.c_str(), nullptr);
        shownTitle = title;
    }
}

// ---- the SDL audio calls the engine makes, answered by the client -------------------------

static std::recursive_mutex mainSide; // among threads other than the process thread
static int lockDepth = 0;             // under mainSide

// Whether the process callback is far enough from its next cycle for a hold of a few stores.
static bool clearOfNextCycle() {
    if (!clientActive.load(std::memory_order_seq_cst)) return true;
    const uint64_t next = nextCycleAt.load(std::memory_order_relaxed);
    const uint64_t now = jack_get_time();
    // A next cycle long past: the server stalls (or has not run a cycle yet); go on.
    return now + lockGuardMicroseconds < next || now > next + 200000;
}

extern "C" void SDL_LockAudio() {
    mainSide.lock();
    if (lockDepth++ > 0) return;
    for (;;) {
        if (!audioInside.load(std::memory_order_seq_cst) && clearOfNextCycle()) {
            mainHolds.store(true, std::memory_order_seq_cst);
            if (!audioInside.load(std::memory_order_seq_cst)) return;
            mainHolds.store(false, std::memory_order_seq_cst);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

extern "C" void SDL_UnlockAudio() {
    if (--lockDepth == 0) mainHolds.store(false, std::memory_order_release);
    mainSide.unlock();
}

// The client is already open (connectJack runs before the engine starts up); the engine's
// format is the one the ports are fed from.
extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    if (desired->freq != static_cast<int>(engineRate) || desired->format != AUDIO_S16LSB || desired->channels != 2) {
        SDL_SetError("garnove-jack plays 44100 Hz signed 16-bit stereo only");
        return -1;
    }
    if (obtained) *obtained = *desired;
    return 0;
}

extern "C" void SDL_PauseAudio(int pause) { enginePlays.store(pause == 0, std::memory_order_release); }

extern "C" void SDL_CloseAudio() { enginePlays.store(false, std::memory_order_release); }
