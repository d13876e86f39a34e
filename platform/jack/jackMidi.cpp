// garnove-jack's MIDI input port. The process-thread part comes first and is marked: nothing in
// it allocates, locks, logs or waits. The rest runs on the main thread and on the waker thread.
#include "platform/jack/jackMidi.h"

#include <jack/midiport.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "audio/eventRing.h"
#include "audio/loops.h"
#include "audio/midiClock.h"
#include "audio/midiClockIn.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "song/deviceFormat.h"

MidiStats midiStats;

// Written by the main thread while no process callback runs (before activation).
static jack_port_t* midiInPort = nullptr;
static jack_client_t* midiClient = nullptr;
static jack_port_t* midiClockPort = nullptr;

static EventRing<MidiAction, midiRingSize> commands; // process thread -> main thread
static sem_t wakeMain;                               // posted by the process thread
static int wakeFd = -1;                              // the waker's eventfd; main thread polls it
static std::atomic<bool> wakerStops{false};
// Never destroyed: an exit that does not pass stopMidi (Xlib's, on a lost X server) ends the
// process with the waker still waiting, where a joinable std::thread's destructor would abort it.
static std::thread& waker = *new std::thread;

// ---- the process thread: real-time safe from here to the end of the marked section ----------

// Lasts from cycle to cycle, and across a reconnection: a message is never half-read twice.
static MidiParser parser;

// The clock arriving at midi_in, and the ticks after which its tempo goes to the main thread.
static ClockFollower clockIn;
constexpr uint64_t firstTempoTick = 12; // half a beat in; then once a beat
constexpr uint64_t tempoEveryTicks = 24;

// Set once the instrument is up: before it the record is being set up on the main thread, and
// what arrives is read (the reader keeps its state) but does nothing.
static std::atomic<bool> actionsOn{false};

// The mutes and volumes of cycles the engine did not run (the main thread held the audio
// lock, under which it may rewrite the whole record), in their order with their server frames,
// for the engine to apply at those frames as it catches up; past heldBackSize the newest are
// dropped and counted.
struct HeldBack {
    jack_nframes_t frame;
    MidiAction action;
};
constexpr uint32_t heldBackSize = 1024;
static HeldBack heldBack[heldBackSize];
static uint32_t heldBackHead = 0; // the first not yet applied
static uint32_t heldBackCount = 0;
static uint64_t heldBackDropped = 0;

// Reads the cycle's events from midi_in in their order. Each command for the main thread goes
// onto the ring; each mute or volume goes to act(frame, action), with its frame in the cycle.
// Returns whether the ring took anything.
template <typename Act> static bool readMidiCycle(jack_nframes_t frames, Act act) {
    void* buffer = jack_port_get_buffer(midiInPort, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    const bool on = actionsOn.load(std::memory_order_acquire);
    const jack_nframes_t cycleFrame = jack_last_frame_time(midiClient);
    bool handedOn = false;
    // A clock silent for two beats has stopped: the instrument's own tempo leads again.
    if (clockIn.count > 0 && !clockRuns(clockIn, cycleFrame)) {
        clockStopped(clockIn);
        if (on) handedOn |= commands.push({MidiCommand::clockTempo, 0, 0});
    }
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        const uint32_t at = event.time < frames ? event.time : frames;
        for (size_t b = 0; b < event.size; ++b) {
            MidiMessage message;
            if (!feedMidiByte(parser, event.buffer[b], message)) continue;
            midiStats.messages.fetch_add(1, std::memory_order_relaxed);
            const MidiAction action = mapMidi(message);
            if (action.command == MidiCommand::clock) {
                clockTick(clockIn, cycleFrame + at);
                const uint64_t ticks = clockIn.ticks;
                if (on && ticks >= firstTempoTick && (ticks - firstTempoTick) % tempoEveryTicks == 0) {
                    const double bpm = clockTempo(clockIn);
                    handedOn |= commands.push({MidiCommand::clockTempo, 0, static_cast<int>(std::lround(bpm * 1000))});
                }
                continue;
            }
            if (!on || action.command == MidiCommand::none) continue;
            if (actsOnAudioThread(action.command)) act(at, action);
            else handedOn |= commands.push(action);
        }
    }
    return handedOn;
}

static void countDropped() { midiStats.dropped.store(commands.dropped() + heldBackDropped, std::memory_order_relaxed); }

// Whether anything is connected to midi_in: with nothing, nothing comes, and a cycle costs what
// it cost without MIDI.
static bool midiInConnected() { return midiInPort && jack_port_connected(midiInPort) != 0; }

// Applies the held-back actions that fall before `until` (a server frame; all of them with
// `all`), in order.
static void applyHeldBack(jack_nframes_t until, bool all) {
    while (heldBackHead < heldBackCount && (all || static_cast<int32_t>(heldBack[heldBackHead].frame - until) < 0))
        applyOnAudioThread(heldBack[heldBackHead++].action);
    if (heldBackHead == heldBackCount) heldBackHead = heldBackCount = 0;
}

void playHeldBackMidi(jack_nframes_t from, jack_nframes_t frames, MidiRender render) {
    uint32_t rendered = 0;
    while (heldBackHead < heldBackCount && render) {
        const int32_t into = static_cast<int32_t>(heldBack[heldBackHead].frame - from);
        if (into >= static_cast<int32_t>(frames)) break;
        const uint32_t at = into < 0 ? 0 : static_cast<uint32_t>(into);
        if (at > rendered) {
            render(rendered, at - rendered);
            rendered = at;
        }
        applyHeldBack(from + at + 1, false);
    }
    if (!render) applyHeldBack(from + frames, false);
    else if (rendered < frames) render(rendered, frames - rendered);
}

// midi_in with nothing connected: a clock that came there has stopped at once, and the
// instrument's own tempo leads again.
static void clockUnplugged() {
    if (clockIn.count == 0) return;
    clockStopped(clockIn);
    if (actionsOn.load(std::memory_order_acquire) && commands.push({MidiCommand::clockTempo, 0, 0}))
        sem_post(&wakeMain);
}

void playMidiCycle(jack_nframes_t frames, MidiRender render) {
    applyHeldBack(0, true); // what the engine did not catch up on acts first
    if (!midiInConnected()) {
        clockUnplugged();
        if (render) render(0, frames);
        return;
    }
    uint32_t rendered = 0;
    const bool handedOn = readMidiCycle(frames, [&](uint32_t at, const MidiAction& action) {
        if (render && at > rendered) {
            render(rendered, at - rendered);
            rendered = at;
        }
        applyOnAudioThread(action);
    });
    if (render && rendered < frames) render(rendered, frames - rendered);
    countDropped();
    if (handedOn) sem_post(&wakeMain);
}

void holdBackMidiCycle(jack_nframes_t frames, jack_nframes_t cycleFrame) {
    if (!midiInConnected()) {
        clockUnplugged();
        return;
    }
    const bool handedOn = readMidiCycle(frames, [&](uint32_t at, const MidiAction& action) {
        if (heldBackCount < heldBackSize) heldBack[heldBackCount++] = {cycleFrame + at, action};
        else ++heldBackDropped;
    });
    countDropped();
    if (handedOn) sem_post(&wakeMain);
}

// What the clock last saw of the engine: whether it moved, in which mode, after which of the
// transport's jumps.
static bool clockMoving = false;
static bool clockSequencer = false;
static uint32_t clockJumps = 0;

static void writeMidi(void* buffer, jack_nframes_t at, uint8_t a, int size = 1, uint8_t b = 0, uint8_t c = 0) {
    const uint8_t bytes[3] = {a, b, c};
    jack_midi_event_write(buffer, at, bytes, static_cast<size_t>(size));
}

void playMidiClock(jack_nframes_t frames, ClockCycle cycle, uint32_t behind) {
    if (!midiClockPort) return;
    void* buffer = jack_port_get_buffer(midiClockPort, frames);
    jack_midi_clear_buffer(buffer);
    if (cycle == ClockCycle::still) return; // the engine stands still this cycle: so does its clock
    const bool sequencer = seqMode.load(std::memory_order_acquire);
    const bool moving = !sequencer || playing.load(std::memory_order_acquire);
    if (cycle == ClockCycle::plays) {
        // A jump of the position while it plays on (a rewind in performance mode) restarts the
        // clock as a start does: Stop, then the new position and Start.
        const uint32_t jumps = transportJumps.load(std::memory_order_relaxed);
        const bool restarted = sequencer != clockSequencer || jumps != clockJumps;
        if (clockMoving && (!moving || restarted)) writeMidi(buffer, 0, 0xFC);
        if (moving && (!clockMoving || restarted)) {
            const uint32_t step =
                sequencer ? static_cast<uint32_t>(patternIndex(totalMeasure.load(std::memory_order_relaxed))) : 0;
            const uint32_t position = step * sixteenthsPerMeasure; // below 2^14: the pattern has 1024 steps
            writeMidi(buffer, 0, 0xF2, 3, static_cast<uint8_t>(position & 0x7F), static_cast<uint8_t>(position >> 7));
            writeMidi(buffer, 0, step == 0 ? 0xFA : 0xFB);
        }
        clockMoving = moving;
        clockSequencer = sequencer;
        clockJumps = jumps;
    } else if (!clockMoving || !moving) {
        return; // a missed cycle starts and stops nothing: the next cycle that runs does
    }
    if (!moving || jack_port_connected(midiClockPort) == 0) return; // no one listens to the clock
    uint32_t offsets[clocksPerMeasure * 4];
    uint32_t count = 0;
    if (timelineClocksInSpan(behind, frames, offsets, clocksPerMeasure * 4, count)) {
        // Among Link peers, the session's ticks, on the frames its timeline puts them.
        for (uint32_t i = 0; i < count; ++i) writeMidi(buffer, offsets[i], 0xF8);
        return;
    }
    // The measure that plays: in sequencer mode it ends where its premix ends (the callback's
    // rule); the ones after it have the current tempo's length.
    const uint32_t next = measureBytes() / deviceFrameBytes;
    const uint32_t mixed = mainLoopLen.load(std::memory_order_relaxed) / deviceFrameBytes;
    uint32_t current = sequencer && mixed < next ? mixed : next;
    uint32_t pos = loopPos.load(std::memory_order_relaxed) / deviceFrameBytes;
    // A missed cycle: where the engine will stand once it has caught up on the cycles before.
    advanceInMeasures(pos, current, next, behind);
    count = clocksInSpan(pos, current, next, frames, offsets, clocksPerMeasure * 4);
    for (uint32_t i = 0; i < count; ++i) writeMidi(buffer, offsets[i], 0xF8);
}

// ---- end of the real-time section ----------------------------------------------------------

static void wakeLoop() {
    while (!wakerStops.load(std::memory_order_acquire)) {
        if (sem_wait(&wakeMain) != 0) continue; // interrupted by a signal
        const uint64_t one = 1;
        if (write(wakeFd, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; a failed write only delays the commands
            // to the main loop's next pass.
        }
    }
}

bool registerMidiPorts(jack_client_t* client) {
    if (wakeFd < 0) {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        sem_init(&wakeMain, 0, 0);
        if (wakeFd >= 0) waker = std::thread(wakeLoop);
    }
    midiClient = client;
    clockStopped(clockIn);
    clockIn.rate = jack_get_sample_rate(client);
    midiInPort = jack_port_register(client, midiInPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    midiClockPort = jack_port_register(client, midiClockPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    return midiInPort && midiClockPort;
}

void stopMidi() {
    midiInPort = midiClockPort = nullptr;
    actionsOn.store(false, std::memory_order_release);
    if (waker.joinable()) {
        wakerStops.store(true, std::memory_order_release);
        sem_post(&wakeMain);
        waker.join();
    }
    if (wakeFd >= 0) {
        close(wakeFd);
        sem_destroy(&wakeMain);
        wakeFd = -1;
    }
    wakerStops.store(false, std::memory_order_relaxed);
}

void startMidiActions() { actionsOn.store(true, std::memory_order_release); }

bool takeMidiCommand(MidiAction& action) { return commands.pop(action); }

int midiWakeFd() { return wakeFd; }

void clearMidiWake() {
    uint64_t count;
    if (wakeFd >= 0 && read(wakeFd, &count, sizeof count) < 0) {
        // Nothing pending (EAGAIN): already clear.
    }
}
