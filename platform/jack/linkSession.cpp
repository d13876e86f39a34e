// The Link session behind garnove-jack's timeline. The process thread's part (linkCycle) comes
// first and is marked: it allocates, locks and waits for nothing (Link's audio-thread capture
// is real-time safe). The rest runs on the main thread.
#include "platform/jack/linkSession.h"

#include <jack/jack.h>

#include <ableton/Link.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/timeline.h"
#include "audio/transport.h"
#include "platform/jack/midiCommands.h"
#include "song/deviceFormat.h"
#include "song/song.h"
#include "song/songFile.h"

// Created by startLink before the client plays, deleted by stopLink after it stopped; the
// process thread reads it through the pointer (acquire).
static std::atomic<ableton::Link*> session{nullptr};
// Link's host time minus JACK's, in microseconds, measured on the main thread.
static std::atomic<int64_t> linkMinusJackMicros{0};
static std::atomic<bool> offsetKnown{false};
// The session as the main thread last saw it; relaxed, for the title and the tests.
static std::atomic<double> shownTempo{0};
static std::atomic<uint32_t> shownPeers{0};

// ---- the process thread: real-time safe from here to the end of the marked section ----------

// The audio clock over JACK's frames, extended past their 32-bit wrap. Process thread only.
static AudioClock audioClock;
static int64_t jackFrame = 0;
static uint32_t lastFirstFrame = 0;

// Alone, the engine's beat at a host time, as the process thread last saw it, for the main
// thread to hand to the session: Link's commit wakes its own thread, which a real-time thread
// must not do. One writer (the process thread), one reader (the main thread); a sequence count,
// odd while the pair is written, tells the reader to read again.
static std::atomic<uint32_t> beatSequence{0};
static std::atomic<double> leadBeat{0};
static std::atomic<int64_t> leadMicros{0};
static std::atomic<bool> leadFresh{false};

static void publishLead(double beat, int64_t micros) {
    const uint32_t n = beatSequence.load(std::memory_order_relaxed);
    beatSequence.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    leadBeat.store(beat, std::memory_order_relaxed);
    leadMicros.store(micros, std::memory_order_relaxed);
    beatSequence.store(n + 2, std::memory_order_release);
    leadFresh.store(true, std::memory_order_release);
}

// The sequencer's run (a count of sequencerStarts) whose start the main thread has placed, and
// the host time (Link's clock, microseconds) of the engine's beat at that start. The main
// thread writes the time, then the run (release); the process thread holds a run's sound until
// its start is placed and reached, and while the session is stopped.
static std::atomic<uint32_t> placedRun{0};
static std::atomic<int64_t> placedStartMicros{0};
// The run whose start the process thread has reached. Process thread only.
static uint32_t soundingRun = 0;

// Where a sequencer that plays among peers may sound from: INT64_MIN once its start is reached,
// INT64_MAX while the session is stopped or the start is not yet placed, else the frame of the
// first measure at or after the start.
template <typename State> static int64_t sequencerStartFrame(const State& state, const Timeline& timeline) {
    if (!seqMode.load(std::memory_order_relaxed) || !playing.load(std::memory_order_acquire)) return INT64_MIN;
    if (!state.isPlaying()) return INT64_MAX;
    const uint32_t run = sequencerStarts.load(std::memory_order_relaxed);
    if (run == soundingRun) return INT64_MIN;
    if (placedRun.load(std::memory_order_acquire) != run) return INT64_MAX;
    const auto at = std::chrono::microseconds(placedStartMicros.load(std::memory_order_relaxed));
    const double beat = state.beatAtTime(at, linkQuantum);
    const auto measure = static_cast<int64_t>(std::ceil(beat / beatsPerMeasure - 1e-6));
    const int64_t frame = measureStartFrame(timeline, measure);
    if (frame <= playedFrames) soundingRun = run;
    return frame;
}

// The session's beat and tempo at the last cycle's first frame as heard. Process thread only.
static double cycleBeat = 0, cycleBpm = 0;
static bool cycleBeatKnown = false;

bool linkCycleBeat(double& beat, double& bpm) {
    beat = cycleBeat;
    bpm = cycleBpm;
    return cycleBeatKnown;
}

// Whether the engine's position moves: performance mode, or a sequencer that plays.
static bool enginePlaysOn() {
    return !seqMode.load(std::memory_order_relaxed) || playing.load(std::memory_order_acquire);
}

// The engine's beat at its next frame: measure n (the sequencer's step, or performance mode's
// counter, whose quarter is n mod 4) is beats 2n to 2n + 2, so its loops start on bars.
static double engineBeat() {
    const bool sequencer = seqMode.load(std::memory_order_relaxed);
    const uint32_t mixed = mainLoopLen.load(std::memory_order_relaxed);
    const uint32_t m = sequencer && mixed != 0 && mixed < measureBytes() ? mixed : measureBytes();
    const double n = sequencer ? static_cast<double>(totalMeasure.load(std::memory_order_relaxed))
                               : static_cast<double>(measure.load(std::memory_order_relaxed));
    return beatsPerMeasure * (n + static_cast<double>(loopPos.load(std::memory_order_relaxed)) / m);
}

void linkCycle(uint32_t firstFrame, uint32_t frames, uint64_t cycleMicros, uint32_t serverRate,
               uint32_t latencyFrames) {
    ableton::Link* link = session.load(std::memory_order_acquire);
    if (!link || !offsetKnown.load(std::memory_order_acquire) || serverRate == 0) {
        measureClock.on = false;
        return;
    }
    jackFrame += static_cast<uint32_t>(firstFrame - lastFirstFrame);
    lastFirstFrame = firstFrame;
    if (audioClock.nominalRate != serverRate) {
        audioClock = AudioClock{};
        audioClock.nominalRate = serverRate;
    }
    const int64_t micros = static_cast<int64_t>(cycleMicros) + linkMinusJackMicros.load(std::memory_order_relaxed);
    clockCycle(audioClock, jackFrame, frames, static_cast<double>(micros) * 1e-6);

    const double now = audioClock.time;
    const double latency = static_cast<double>(latencyFrames) / serverRate;
    auto state = link->captureAudioSessionState();
    const auto heard = std::chrono::microseconds(std::llround((now + latency) * 1e6));
    cycleBeat = state.beatAtTime(heard, linkQuantum);
    cycleBpm = state.tempo();
    cycleBeatKnown = true;
    if (shownPeers.load(std::memory_order_relaxed) == 0) {
        // Alone, the instrument plays as garnove does, on its own clock, and the session's
        // beats follow it (through the main thread): a peer that joins finds Garnove's beat and
        // never moves it.
        measureClock.on = false;
        if (enginePlaysOn()) publishLead(engineBeat(), heard.count());
        return;
    }
    const auto nowMicros = std::chrono::microseconds(static_cast<int64_t>(std::llround(now * 1e6)));
    const HostTimeline host{state.tempo(), state.beatAtTime(nowMicros, linkQuantum), now};
    Timeline timeline = framesTimeline(host, audioClock, latency);
    // JACK's frames to the engine's: the engine's next frame is the first this cycle plays.
    timeline.frame = static_cast<double>(playedFrames);
    timeline.rate *= static_cast<double>(deviceRate) / serverRate;
    measureClock.timeline = timeline;
    measureClock.startFrame = sequencerStartFrame(state, timeline);
    measureClock.on = true;
}

// ---- end of the real-time section ----------------------------------------------------------

// Reads both clocks close together a few times and keeps the pair read most tightly.
static void measureClockOffset(ableton::Link& link) {
    int64_t best = INT64_MAX, offset = 0;
    for (int i = 0; i < 5; ++i) {
        const auto before = static_cast<int64_t>(jack_get_time());
        const int64_t linkMicros = link.clock().micros().count();
        const auto after = static_cast<int64_t>(jack_get_time());
        if (after - before < best) {
            best = after - before;
            offset = linkMicros - (before + after) / 2;
        }
    }
    linkMinusJackMicros.store(offset, std::memory_order_relaxed);
    offsetKnown.store(true, std::memory_order_release);
}

// The tempo of a MIDI clock that leads at midi_in, unrounded, as the MIDI commands tell it; 0
// while none leads. Main thread.
static double clockBpm = 0;
static void followMidiClock(double bpm) { clockBpm = bpm; }
// A leading clock moves the session's tempo once the two are this far apart (what LinkHut and
// the status of most peers show): a steady clock's fit wanders by far less, and every move
// rebuilds the loops.
constexpr double clockTempoStep = 0.002;
// The tempos Link carries: a clock beyond them leads at the nearest.
constexpr double linkSlowest = 20, linkFastest = 999;

void startLink(double bpm) {
    externalTempo = followMidiClock;
    auto* link = new ableton::Link(bpm);
    link->enableStartStopSync(true);
    link->enable(true);
    measureClockOffset(*link);
    shownTempo.store(bpm, std::memory_order_relaxed);
    session.store(link, std::memory_order_release);
}

// The tempo the loops were last built for, the record's tempo as this file left it, and the
// song loads it has seen.
static double builtBpm = 0;
static int leftTempo = 0;
static uint32_t seenLoads = 0;

void stopLink() {
    // Called after the client is closed: no process cycle reads the session any more.
    delete session.exchange(nullptr, std::memory_order_acq_rel);
    offsetKnown.store(false, std::memory_order_relaxed);
    shownPeers.store(0, std::memory_order_relaxed);
    externalTempo = nullptr;
    clockBpm = 0;
    builtBpm = 0;
    leftTempo = 0;
}

static void buildFor(double bpm) {
    rebuildLoops(loopLengthForBpm(bpm));
    builtBpm = bpm;
    song.tempo = std::clamp(static_cast<int>(std::lround(bpm)), minTempo, maxTempo);
    leftTempo = song.tempo;
    redraw.store(true, std::memory_order_relaxed);
}

// Alone: the engine's beat the process thread saw last becomes the session's beat at that time.
// Alone, Link moves its beats there at once; the commit is skipped while they are within a
// microsecond's worth of it.
static void leadSession(ableton::Link& link) {
    if (!leadFresh.exchange(false, std::memory_order_acquire)) return;
    double beat = 0;
    int64_t micros = 0;
    for (;;) {
        const uint32_t before = beatSequence.load(std::memory_order_acquire);
        beat = leadBeat.load(std::memory_order_relaxed);
        micros = leadMicros.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && beatSequence.load(std::memory_order_relaxed) == before) break;
    }
    auto state = link.captureAppSessionState();
    const auto at = std::chrono::microseconds(micros);
    if (std::fabs(state.beatAtTime(at, linkQuantum) - beat) * 60e6 / state.tempo() < 1) return;
    state.requestBeatAtTime(beat, at, linkQuantum);
    link.commitAppSessionState(state);
}

// Start and stop, shared with the session (Link's start/stop sync). A start here (space,
// backquote) puts the engine's beat at the start, two beats a step, on the next place of the same
// phase in the bar and, with the session stopped, starts the session there; a stop here stops it.
// A peer's start starts the sequencer at step 0 on the next bar from the session's start, as
// space would; a peer's stop stops it as space does. Performance mode plays on whatever the
// session does.
static uint32_t toldRun = 0;      // the sequencer's run the session knows of
static bool enginePlayed = false; // as this pass found them last time
static bool sessionPlayed = false;

static void placeStart(uint32_t run, int64_t micros) {
    placedStartMicros.store(micros, std::memory_order_relaxed);
    placedRun.store(run, std::memory_order_release);
    toldRun = run;
}

static void followStartStop(ableton::Link& link, bool peers) {
    auto state = link.captureAppSessionState();
    const auto now = link.clock().micros();
    const bool engine = seqMode.load(std::memory_order_relaxed) && playing.load(std::memory_order_acquire);
    const uint32_t run = sequencerStarts.load(std::memory_order_relaxed);
    const bool sessionPlays = state.isPlaying();
    if (engine && run != toldRun) {
        // Started here. The engine holds (among peers) at the step it starts from.
        const double beat = beatsPerMeasure * static_cast<double>(totalMeasure.load(std::memory_order_relaxed));
        if (peers) {
            state.requestBeatAtTime(beat, now, linkQuantum);
            const auto at = state.timeAtBeat(beat, linkQuantum);
            if (!sessionPlays) state.setIsPlaying(true, at);
            link.commitAppSessionState(state);
            placeStart(run, at.count());
        } else {
            if (!sessionPlays) state.setIsPlaying(true, now);
            link.commitAppSessionState(state);
            placeStart(run, now.count());
        }
    } else if (!engine && enginePlayed && sessionPlays) {
        state.setIsPlaying(false, now); // stopped here
        link.commitAppSessionState(state);
    } else if (peers && sessionPlays && !sessionPlayed && !engine && seqMode.load(std::memory_order_relaxed)) {
        // A peer's start: step 0 on the first bar from the session's start.
        startAtStep(0);
        state.requestBeatAtTime(0, state.timeForIsPlaying(), linkQuantum);
        link.commitAppSessionState(state);
        placeStart(sequencerStarts.load(std::memory_order_relaxed), state.timeAtBeat(0, linkQuantum).count());
    } else if (!sessionPlays && sessionPlayed && engine) {
        rewindTransport(); // a peer's stop
    }
    enginePlayed = seqMode.load(std::memory_order_relaxed) && playing.load(std::memory_order_relaxed);
    sessionPlayed = link.captureAppSessionState().isPlaying();
}

void serviceLink() {
    ableton::Link* link = session.load(std::memory_order_acquire);
    if (!link) return;
    measureClockOffset(*link);
    if (link->numPeers() == 0) leadSession(*link);
    followStartStop(*link, link->numPeers() > 0);
    auto state = link->captureAppSessionState();
    double bpm = state.tempo();
    const auto peers = static_cast<uint32_t>(link->numPeers());
    if (leftTempo == 0) { // the first pass: the instrument has built its loops at song.tempo
        builtBpm = song.tempo;
        leftTempo = song.tempo;
    }
    const bool loaded = songLoads != seenLoads;
    seenLoads = songLoads;
    if (peers > 0 && clockBpm > 0) {
        // A MIDI clock leads among peers: its tempo, fractional as it comes, is the session's,
        // and the loops are built for it (the record takes it rounded). Loops that something
        // else rebuilt meanwhile (the whole tempo the clock's commands set, a key, a load) are
        // built for it again.
        const double lead = std::clamp(clockBpm, linkSlowest, linkFastest);
        if (std::fabs(bpm - lead) > clockTempoStep) {
            state.setTempo(lead, link->clock().micros());
            link->commitAppSessionState(state);
            bpm = link->captureAppSessionState().tempo();
        }
        if (song.tempo != leftTempo || loaded || microsecondsPerBeat(bpm) != microsecondsPerBeat(builtBpm))
            buildFor(bpm);
    } else if (song.tempo != leftTempo || (loaded && peers > 0)) {
        // A tempo key or a song load changed the record's tempo and rebuilt the loops. Alone, or
        // from a key, that is the session's new tempo; a load among peers keeps the session's
        // (and rebuilds the loops for it: the load built them at the song's).
        if (peers > 0 && loaded) {
            buildFor(bpm);
        } else {
            state.setTempo(song.tempo, link->clock().micros());
            link->commitAppSessionState(state);
            builtBpm = song.tempo;
            leftTempo = song.tempo;
        }
    } else if (microsecondsPerBeat(bpm) != microsecondsPerBeat(builtBpm)) {
        buildFor(bpm); // a peer's tempo
    }
    shownTempo.store(link->captureAppSessionState().tempo(), std::memory_order_relaxed);
    shownPeers.store(peers, std::memory_order_relaxed);
}

std::string linkTitle() {
    if (!session.load(std::memory_order_acquire)) return "";
    const uint32_t peers = shownPeers.load(std::memory_order_relaxed);
    return " - Link " + std::to_string(peers) + (peers == 1 ? " peer" : " peers");
}

double linkTempo() { return shownTempo.load(std::memory_order_relaxed); }
uint32_t linkPeers() { return shownPeers.load(std::memory_order_relaxed); }
