// The engine's timeline: where the beats fall, as plain numbers. A source of time (a Link
// session, JACK transport, a MIDI clock) turns its own clock into a Timeline; from it the engine
// takes where each measure starts, and at a tempo that is not a whole number, how long its loops
// are. The audio clock's drift against the host clock is corrected here too (AudioClock), so the
// whole of it is arithmetic, tested without a server or a network.
#pragma once

#include <cstdint>

#include "audio/nonblocking.h"

// Beats per measure, and measures per loop: a measure is a quarter of an eight-beat loop.
constexpr int beatsPerMeasure = 2;
constexpr int measuresPerLoop = 4;

// A tempo and the engine frame (counted from any origin) at which a given beat falls, with the
// frames a second of the clock that counts them: 44100 for the engine's own timeline, the
// measured rate for a timeline mapped from the host clock. Beats and frames are doubles: an hour
// is 1.6e8 frames, which a double holds to a few nanoframes.
struct Timeline {
    double bpm = 120;
    double beat = 0;  // this beat ...
    double frame = 0; // ... falls at this frame
    double rate = 44100;
};

// Whether a timeline can place measures: a tempo Link can carry and a clock that runs. Any
// thread; real-time safe.
bool usableTimeline(const Timeline& timeline) GARNOVE_NONBLOCKING;
// Where `beat` falls, in frames, and the beat at `frame`. Any thread; real-time safe.
double frameOfBeat(const Timeline& timeline, double beat) GARNOVE_NONBLOCKING;
double beatAtFrame(const Timeline& timeline, double frame) GARNOVE_NONBLOCKING;
// The same beats at a new tempo from the frame `frame` on: the beat there is kept, so a tempo
// change never moves the phase. Any thread.
Timeline retimed(const Timeline& timeline, double bpm, double frame) GARNOVE_NONBLOCKING;

// Measure k is the two beats from beat 2k, so every measure starts on an even beat and measure
// 4j, the start of a loop, on beat 8j, a bar of 4/4. Its first frame is the frame nearest to
// where the timeline puts that beat, taken afresh for every measure, so that no rounding ever
// adds up. Any thread; real-time safe.
int64_t measureStartFrame(const Timeline& timeline, int64_t measure) GARNOVE_NONBLOCKING;
// The measure under way at `frame` (the last one started at or before it). Any thread.
int64_t measureAtFrame(const Timeline& timeline, double frame) GARNOVE_NONBLOCKING;
// Frames from the start of measure k to the start of measure k + 1. Any thread.
inline uint32_t measureFrames(const Timeline& timeline, int64_t measure) GARNOVE_NONBLOCKING {
    return static_cast<uint32_t>(measureStartFrame(timeline, measure + 1) - measureStartFrame(timeline, measure));
}
// The loop quarter measure k plays: k mod 4, also for the negative measures of a count-in.
inline int measureQuarter(int64_t measure) GARNOVE_NONBLOCKING { return static_cast<int>(((measure % 4) + 4) % 4); }

// Link carries a tempo as whole microseconds a beat; so does every comparison of tempos here.
int64_t microsecondsPerBeat(double bpm);
// The whole tempo `bpm` stands for, or 0 when it is a fractional tempo: a tempo is whole when
// it has the same microseconds a beat as the nearest whole number (Link's 132.999947 is 133).
int wholeTempo(double bpm);
// The loop buffers' length at `bpm`, in bytes. A whole tempo gives the loop length of that tempo
// as the tempo keys give it, so its loops are the same bytes. A fractional tempo gives four
// measures of the longest measure the timeline can make there (two beats rounded up to a whole
// frame), so that every measure it plays fits inside its quarter and only its last frame may be
// left out. Any thread.
uint32_t loopLengthForBpm(double bpm);

// The audio clock against the host clock. A sound card's frames do not come at exactly the
// nominal rate of the host's clock (200 ppm apart is common), so a measure placed by counting
// frames from a host time drifts away from the host's beat by seconds an hour. AudioClock follows
// the cycles' host times with a second-order delay-locked loop: it maps the frames of the
// current cycle to host seconds with the rate it has measured, smoothing the jitter of the
// cycles' time stamps. Audio thread: real-time safe; a plain record, copied freely.
struct AudioClock {
    double nominalRate = 44100;  // frames per second the clock was opened at
    double bandwidth = 0.1;      // Hz: the loop follows slower changes of rate, smooths faster jitter
    double lostSeconds = 0.05;   // a stamp this far from the prediction is a stall, not jitter
    double stepSeconds = 0.0005; // one this far moves the mapping to it at once, rate kept
    double bridgedSeconds = 1;   // frames skipped up to this long are stepped over, not a restart
    bool started = false;
    int64_t frame = 0;     // the first frame of the current cycle
    double time = 0;       // its filtered host time, seconds
    double nextTime = 0;   // the filtered host time of the next cycle's first frame
    uint32_t frames = 0;   // frames in the current cycle
    double periodTime = 0; // filtered seconds a cycle of `frames`
};
// A new cycle of `frames` frames whose first frame is `frame`, stamped at `hostSeconds`; the
// stamps may jitter. Cycles skipped since the last (up to bridgedSeconds of frames) are stepped
// over; a stamp more than stepSeconds off the prediction moves the mapping to it, keeping the
// rate; a jump back or further on in the frame count, or a stamp far off (a stall, a restart),
// starts the loop afresh.
void clockCycle(AudioClock& clock, int64_t frame, uint32_t frames, double hostSeconds) GARNOVE_NONBLOCKING;
// The host time of `frame`, and the frame at a host time, by the current cycle's mapping.
double hostTimeOfFrame(const AudioClock& clock, double frame) GARNOVE_NONBLOCKING;
double frameAtHostTime(const AudioClock& clock, double hostSeconds) GARNOVE_NONBLOCKING;
// The measured rate, frames per host second.
double measuredRate(const AudioClock& clock) GARNOVE_NONBLOCKING;

// A timeline on the host clock, as Link gives it: `beat` falls at `hostSeconds`.
struct HostTimeline {
    double bpm = 120;
    double beat = 0;
    double hostSeconds = 0;
};
// The host timeline in engine frames, for sound that is heard `outputLatency` seconds after the
// clock's frame time: a frame that holds beat b is the frame whose time plus the latency is b's
// host time. Any thread; real-time safe.
Timeline framesTimeline(const HostTimeline& host, const AudioClock& clock, double outputLatency) GARNOVE_NONBLOCKING;

// A beat as bar, beat in the bar (both counted from 1) and tick, for a source of time that
// speaks in those (JACK transport): beat 0 is bar 1, beat 1, tick 0; a negative beat (a
// count-in) falls in bar 0 and below. Any thread; real-time safe.
struct BarBeatTick {
    int32_t bar = 1, beat = 1, tick = 0;
};
BarBeatTick barBeatTick(double beat, int beatsPerBar, int ticksPerBeat) GARNOVE_NONBLOCKING;
