// Playback: the audio device, the callback, the sequencer's premix and the engine state.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/nonblocking.h"
#include "audio/timeline.h"
#include "song/song.h"

constexpr uint32_t mainLoopBytes = 1411200; // the longest measure: tempo 15

// Engine state. The main thread writes seqMode without the lock (release; the callback reads
// it with acquire, so a mode switched on mid-call brings the premix made before it); everything
// else it writes under the audio lock, except in a start at a step, which the callback does not
// see before `playing` is stored (release) as its last write, and the premix of a stop, made
// after the lock while the callback cannot read mainLoop. The callback reads `playing` with
// acquire.
// The callback advances loopPos, measure and totalMeasure; the screen reads them freely.
extern std::atomic<bool> seqMode;          // true: sequencer mode; false: performance mode
extern std::atomic<bool> playing;          // the sequencer runs; always false in performance mode
extern std::atomic<uint32_t> loopPos;      // bytes into the current measure
extern std::atomic<int32_t> measure;       // performance mode's measure counter; low 2 bits = quarter
extern std::atomic<uint32_t> totalMeasure; // the sequencer step that is playing; no upper bound
// The premixed measure of sequencer mode. Written on the main thread only, by the premix, while
// the callback does not read it (the sequencer is stopped, or the measure that plays is mixed
// from its sources); see settlePlayingMeasure.
extern uint8_t mainLoop[mainLoopBytes];
// The length of the measure that plays in sequencer mode: the measure length at the tempo its
// sources were taken at. Stored where they are taken; the callback reads it.
extern std::atomic<uint32_t> mainLoopLen;
// The redraw request: set by key presses and by the callback at measure ends, cleared by the
// main screen's redraw; relaxed: it only asks for a redraw.
extern std::atomic<bool> redraw;

// The pattern byte that a step reads: the pattern holds 1024 steps, and a step beyond them
// plays the pattern again from step 0 (1024 is a multiple of 4, so the quarters stay aligned).
// Any thread.
inline int patternIndex(uint32_t step) { return static_cast<int>(step % patternSteps); }

// Opens the device: 44100 Hz, S16LSB, stereo, 8192 frames. On failure prints
// "AudioMixer, Unable to open audio: ..." to standard error and exits with status 1. Defined
// in audio/device.cpp, away from the real-time code. Main thread.
void openAudio();

// audio thread: real-time safe. SDL calls it with the audio lock held and a silent stream.
// Its work per call grows with `len` only: at a measure end in sequencer mode it takes the
// new step's sources (the loop quarters its pattern selects, with their volumes), and each
// chunk of that measure is mixed from them, which gives the bytes a premix of the whole
// measure would hold.
void callback(void* userdata, uint8_t* stream, int len) GARNOVE_NONBLOCKING;
// Moves the engine through `len` bytes of play exactly as the callback would (measure ends, the
// sources each new measure takes), mixing nothing: a stretch whose sound is not heard. Its
// work grows with the measures it crosses, not with `len`. Audio thread, as the callback.
void advancePlayback(uint32_t len) GARNOVE_NONBLOCKING;
// Takes the sources of step totalMeasure and premixes them into mainLoop, which then plays.
// Main thread, while the sequencer is stopped (the transport commands).
void remixLoops();

// The sources of the measure that plays in sequencer mode: the loop quarters its step selects,
// in track order, with their volumes, taken at the start of the measure. Written by the callback
// at measure ends (under the audio lock) and by remixLoops; read by the callback and, under the
// lock, by settlePlayingMeasure (audio/transport.h).
struct MeasureSources {
    const uint8_t* from[trackCount];
    // The quarter after each source's: a measure the timeline makes longer than its quarter goes
    // on into the loop's next quarter.
    const uint8_t* after[trackCount];
    int volume[trackCount];
    int count;
    bool premixed; // mainLoop holds the measure: the callback copies it from there
};
extern MeasureSources playingMeasure;
// Counts the times the callback took a measure's sources; under the audio lock.
extern uint32_t measuresTaken;
// Writes the `len` bytes from byte `pos` of the measure `sources` mixes over `out`. Any
// thread; real-time safe.
void mixSources(uint8_t* out, const MeasureSources& sources, uint32_t pos, uint32_t len) GARNOVE_NONBLOCKING;
// Mixes the first `len` bytes (at most mainLoopBytes) of the measure `sources` mixes into
// mainLoop, a cache-sized block at a time. Main thread, while the callback reads no mainLoop.
void premixSources(const MeasureSources& sources, uint32_t len);

// A source of time that places the measures (a Link session, JACK transport): the platform's
// audio thread sets it before each call of the callback, and only the callback reads it. Off,
// every measure is measureBytes() long, as without one. On, measure k of the timeline ends
// where measure k + 1 starts (measureStartFrame, in the callback's own frames, playedFrames):
// the same bytes at a tempo whose two beats are whole frames, a frame more or less where they
// are not, or where the audio clock drifts, and never a rounding that adds up. The loop quarter
// of measure k is k mod 4, so that every loop starts on a bar. A frame far from the measure
// that plays (a session joined, a stall) moves the engine there at once: the measure and its
// position in it, the counters by as much as brings their quarter to the timeline's. A measure
// begun off its timeline's start by more than a few frames (a cycle the engine sat out) goes on
// from the timeline's place in it.
struct MeasureClock {
    bool on = false;
    Timeline timeline;
    int64_t measure = 0;   // the timeline's measure that plays
    double startedBpm = 0; // the timeline's tempo when that measure began
    uint32_t jumps = 0;    // the times the engine was moved to the timeline
    uint32_t catchUps = 0; // the times a measure went on from the timeline's place in it
    // A sequencer that plays stays silent and in place before this frame: a start waits for
    // the bar the session starts on (INT64_MAX: for a start time not yet known).
    int64_t startFrame = INT64_MIN;
};
extern MeasureClock measureClock; // audio thread only
// Frames the callback has written (silent ones of a stopped sequencer too). Audio thread only.
extern int64_t playedFrames;
