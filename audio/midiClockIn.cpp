// MIDI clock in's tempo. Nothing here allocates, locks, logs or waits.
#include "audio/midiClockIn.h"

#include <cmath>

// Frames from the oldest tick in the ring to tick i of it (in arrival order).
static double sinceOldest(const ClockFollower& f, uint32_t i) GARNOVE_NONBLOCKING {
    // Adding the window first keeps the unsigned subtraction from going below zero; a full ring's
    // oldest tick sits at `next`.
    const uint32_t oldest = (f.next + clockInWindow - f.count) % clockInWindow;
    // Subtracted as uint32_t before widening, so a wrap of the frame clock between the two ticks
    // cancels out.
    return static_cast<double>(f.frames[(oldest + i) % clockInWindow] - f.frames[oldest]);
}

double clockTempo(const ClockFollower& f) GARNOVE_NONBLOCKING {
    // This also keeps `spread` above zero: a single tick would divide zero by zero below.
    if (f.count < clockInFirstTicks) return 0;
    // The slope of frames against tick number, by least squares.
    const double n = f.count;
    const double meanIndex = (n - 1) / 2;
    double meanFrame = 0;
    for (uint32_t i = 0; i < f.count; ++i) meanFrame += sinceOldest(f, i);
    meanFrame /= n;
    double covariance = 0, spread = 0;
    for (uint32_t i = 0; i < f.count; ++i) {
        const double di = i - meanIndex;
        covariance += di * (sinceOldest(f, i) - meanFrame);
        spread += di * di;
    }
    const double framesPerTick = covariance / spread;
    if (framesPerTick <= 0) return 0;
    // At 44100 frames a second, 918.75 frames per tick give 2646000 / 22050 = 120.
    return 60.0 * f.rate / (framesPerTick * 24);
}

bool clockRuns(const ClockFollower& f, uint32_t frame) GARNOVE_NONBLOCKING {
    if (f.count == 0) return false;
    const double bpm = clockTempo(f);
    // Without a tempo yet, a beat at 44100 is 176400 frames, so 352800 frames of silence are
    // allowed.
    const double beat = 60.0 * f.rate / (bpm > 0 ? bpm : 15.0);
    const uint32_t last = f.frames[(f.next + clockInWindow - 1) % clockInWindow];
    return static_cast<double>(frame - last) <= clockInLostBeats * beat;
}

void clockStopped(ClockFollower& f) GARNOVE_NONBLOCKING {
    f.count = f.next = 0;
    f.ticks = 0;
}

void clockTick(ClockFollower& f, uint32_t frame) GARNOVE_NONBLOCKING {
    // Checked before the new tick is stored, since clockRuns measures the silence from the newest
    // stored one.
    if (f.count > 0 && !clockRuns(f, frame)) clockStopped(f);
    f.frames[f.next] = frame;
    f.next = (f.next + 1) % clockInWindow;
    if (f.count < clockInWindow) ++f.count;
    ++f.ticks;
}

int wholeClockTempo(double bpm, int current) GARNOVE_NONBLOCKING {
    // Holding 120, a clock at 120.6 keeps 120 and one at 120.8 gives 121.
    if (std::fabs(bpm - current) <= clockInHold) return current;
    return static_cast<int>(std::lround(bpm));
}
