// MIDI clock in: the tempo of a clock that arrives at 24 ticks a beat, from the frames its ticks
// arrive on. The tempo is the slope of a least-squares line through the last clockInWindow
// ticks: a steady clock gives its tempo exactly (to the frames' rounding) as soon as a few
// ticks have come, jitter on single ticks averages out over the window, and a tempo change is
// followed within the window's four beats. Real-time safe: a fixed ring, no allocation.
#pragma once

#include <cstdint>

#include "audio/nonblocking.h"

constexpr uint32_t clockInWindow = 96;    // ticks the tempo is fitted over: four beats
constexpr uint32_t clockInFirstTicks = 6; // ticks before a first tempo is given
constexpr double clockInLostBeats = 2;    // a clock silent for longer has stopped

struct ClockFollower {
    uint32_t frames[clockInWindow] = {}; // the last ticks' frames, a ring
    uint32_t count = 0;                  // ticks in the ring
    uint32_t next = 0;                   // the ring's next place
    uint64_t ticks = 0;                  // ticks since the clock (re)started
    uint32_t rate = 44100;               // frames a second
};

// A tick arriving on `frame` (a frame clock that may wrap). A tick after a silence longer than
// clockInLostBeats starts the clock afresh. Any thread that owns the follower.
void clockTick(ClockFollower& follower, uint32_t frame) GARNOVE_NONBLOCKING;
// The clock's tempo in beats a minute, or 0 while too few ticks have come.
double clockTempo(const ClockFollower& follower) GARNOVE_NONBLOCKING;
// Whether the clock still runs at `frame`: its last tick within clockInLostBeats of it (at the
// clock's tempo; before there is one, at the slowest tempo the instrument plays, 15).
bool clockRuns(const ClockFollower& follower, uint32_t frame) GARNOVE_NONBLOCKING;
// Forgets the clock.
void clockStopped(ClockFollower& follower) GARNOVE_NONBLOCKING;

// The whole tempo the record takes from a clock at `bpm` while it holds `current`: the nearest
// whole tempo, but `current` as long as the clock stays within clockInHold of it, so that a
// clock between two whole tempos, with jitter, does not rebuild the loops back and forth.
constexpr double clockInHold = 0.75;
int wholeClockTempo(double bpm, int current) GARNOVE_NONBLOCKING;
