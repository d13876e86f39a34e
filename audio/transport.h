// The transport commands: rewind, halt, start at a step, and the five keys' commands.
// Main thread. `step` is the pattern step under the cursor, or none on a field column.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// Both stop the sequencer under the audio lock, then premix the step outside it. Main thread.
void rewindTransport(); // stop at step 0
void haltTransport();   // stop at the current step
// Premixes `step`, then sets playing as the last write (release). Only while the sequencer is
// stopped, when the callback touches nothing. Main thread.
void startAtStep(uint32_t step);
// Counts the moves of the play position that the transport makes rather than play: every rewind
// and halt (counted under the lock) and every start at a step (before `playing`), relaxed. The
// audio thread tells by it a position that jumped from one that played on: MIDI clock out
// starts its clock afresh then. In performance mode too, where a rewind lands the position on
// the measure's start while it plays (Return, or a mode switch whose mode the callback saw
// before the rewind).
extern std::atomic<uint32_t> transportJumps;
// Counts the sequencer's starts: startAtStep adds one before it sets playing, so a thread that
// sees playing (acquire) sees the count of the run that plays. A source of time tells a start
// made here from one it made itself by it. Any thread reads it.
extern std::atomic<uint32_t> sequencerStarts;

// The measure that plays may be mixed from loop buffers that are no longer published; before
// such a buffer is written again, this premixes that measure from its sources into mainLoop
// and has the callback play it from there, so the measure keeps its sound. Takes the audio
// lock briefly; the premix runs outside it. Main thread, before writing a loop buffer that is
// not published or released (endClaim calls it).
void settlePlayingMeasure();

void startStopSequencer();                                // main thread: space
void playFromCursorOrHalt(std::optional<uint32_t> step);  // main thread: backquote; none: step 0
void toggleMode();                                        // main thread: m
void loadPatternColumn(std::optional<uint32_t> step);     // main thread: Return, tracks 0..40
void snapshotPatternColumn(std::optional<uint32_t> step); // main thread: Tab, tracks 0..40
