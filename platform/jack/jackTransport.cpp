// JACK transport: the timebase callback (process thread, real-time safe) comes first and is
// marked; following the transport's state runs on the main thread.
#include "platform/jack/jackTransport.h"

#include <atomic>
#include <chrono>
#include <cmath>

#include "audio/playback.h"
#include "audio/timeline.h"
#include "audio/transport.h"
#include "platform/jack/linkSession.h"

// Cycles in which the timebase callback ran: the main thread sees whether it is master by it.
static std::atomic<uint64_t> timebaseCalls{0};

// ---- the process thread: real-time safe from here to the end of the marked section ----------

// The position last published while the transport rolled: a stopped transport's stays there.
static BarBeatTick published;
static double publishedBpm = 0;

static void timebase(jack_transport_state_t state, jack_nframes_t, jack_position_t* pos, int, void*) {
    timebaseCalls.fetch_add(1, std::memory_order_relaxed);
    double beat = 0, bpm = 0;
    if (state == JackTransportRolling && linkCycleBeat(beat, bpm)) {
        published = barBeatTick(beat, transportBeatsPerBar, ticksPerBeat);
        publishedBpm = bpm;
    }
    if (publishedBpm == 0) {
        pos->valid = static_cast<jack_position_bits_t>(0);
        return;
    }
    const BarBeatTick& at = published;
    pos->valid = JackPositionBBT;
    pos->bar = at.bar;
    pos->beat = at.beat;
    pos->tick = at.tick;
    pos->bar_start_tick = static_cast<double>(at.bar - 1) * transportBeatsPerBar * ticksPerBeat;
    pos->beats_per_bar = transportBeatsPerBar;
    pos->beat_type = 4;
    pos->ticks_per_beat = ticksPerBeat;
    pos->beats_per_minute = publishedBpm;
}

// ---- end of the real-time section ----------------------------------------------------------

static uint64_t seenCalls = 0;
static bool master = false;
static std::chrono::steady_clock::time_point lastClaim{};
static bool rolled = false;

static void claimTimebase(jack_client_t* client) {
    lastClaim = std::chrono::steady_clock::now();
    // Conditional: refused while another client is master.
    master = jack_set_timebase_callback(client, 1, timebase, nullptr) == 0;
}

void attachTransport(jack_client_t* client) {
    seenCalls = timebaseCalls.load(std::memory_order_relaxed);
    rolled = jack_transport_query(client, nullptr) == JackTransportRolling;
    claimTimebase(client);
}

void serviceTransport(jack_client_t* client) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t calls = timebaseCalls.load(std::memory_order_relaxed);
    if (calls != seenCalls) {
        seenCalls = calls;
        master = true;
    } else if (now - lastClaim > std::chrono::seconds(2)) {
        // No cycle of ours was master lately (another client took it, or none is): try again.
        claimTimebase(client);
    }
    jack_position_t pos{};
    const bool rolls = jack_transport_query(client, &pos) == JackTransportRolling;
    if (rolls == rolled) return;
    rolled = rolls;
    // Among Link peers the session's start and stop lead.
    if (linkPeers() > 0 || !seqMode.load(std::memory_order_relaxed)) return;
    const bool plays = playing.load(std::memory_order_relaxed);
    if (rolls && !plays) {
        // From the step at the transport's position, at the session's tempo.
        const double seconds = pos.frame_rate ? static_cast<double>(pos.frame) / pos.frame_rate : 0;
        const double beats = seconds * linkTempo() / 60;
        startAtStep(static_cast<uint32_t>(std::max(0.0, std::floor(beats / beatsPerMeasure))));
    } else if (!rolls && plays) {
        rewindTransport();
    }
}

bool transportMaster() { return master; }
