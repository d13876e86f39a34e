// MIDI clock out: where the 24 clocks of each beat fall on the engine's own timeline, in whole
// frames. A measure (two beats, the engine's unit of play) holds 48 clocks; clock k of a measure
// of n frames falls on frame k * n / 48, rounded down, counted from the measure's first frame.
// Each measure starts its clocks afresh at the frame the engine starts it on, so the clock keeps
// to the sound over any length of play: no error builds up from measure to measure.
// Any thread; real-time safe.
#pragma once

#include <cstdint>

#include "audio/playback.h" // GARNOVE_NONBLOCKING

constexpr uint32_t clocksPerBeat = 24;
constexpr uint32_t clocksPerMeasure = 2 * clocksPerBeat;
constexpr uint32_t sixteenthsPerMeasure = 8; // a sequencer step in Song Position Pointer units

// The frame within a measure of `measureFrames` frames on which its clock `k` falls.
constexpr uint32_t clockFrame(uint32_t k, uint32_t measureFrames) {
    return static_cast<uint32_t>(static_cast<uint64_t>(k) * measureFrames / clocksPerMeasure);
}

// The clocks that fall in the next `frames` frames of play, `pos` frames into a measure of
// `measureFrames` frames that is followed by measures of `nextMeasureFrames`: their offsets from
// the span's first frame, in order, into `offsets` (up to `capacity`). Returns how many.
uint32_t clocksInSpan(uint32_t pos, uint32_t measureFrames, uint32_t nextMeasureFrames, uint32_t frames,
                      uint32_t* offsets, uint32_t capacity) GARNOVE_NONBLOCKING;
// Where play stands `frames` frames after frame `pos` of a measure of `measureFrames` frames
// followed by measures of `nextMeasureFrames`: `pos` and `measureFrames` become those of the
// measure it is then in. A measure cut short (pos at or past its end) ends at once, as in
// clocksInSpan, so the clocks of a span are those of its two parts.
void advanceInMeasures(uint32_t& pos, uint32_t& measureFrames, uint32_t nextMeasureFrames,
                       uint32_t frames) GARNOVE_NONBLOCKING;

// With a timeline that places the measures (a Link session with peers): the clocks that fall in
// the engine's frames [playedFrames + ahead, playedFrames + ahead + frames), each on the frame
// nearest to where the timeline puts its tick, so that clock 48k falls on the first frame of
// measure k, where its sound starts, and a fractional tempo's clock neither rounds a tick
// length nor drifts; their offsets from the span's first frame into `offsets` (up to
// `capacity`), how many into `count`. False, with nothing written, without such a timeline.
// Audio thread, before the callback plays the span: real-time safe.
bool timelineClocksInSpan(uint32_t ahead, uint32_t frames, uint32_t* offsets, uint32_t capacity,
                          uint32_t& count) GARNOVE_NONBLOCKING;
