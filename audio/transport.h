// The transport commands: rewind, halt, start at a step, and the five keys' commands.
// Main thread. `cursorCol` is the cursor column and `step` the pattern step it shows; the
// cursor's step exists only from column columnFirstStep on.
#pragma once

#include <cstdint>

#include "app/keys.h" // the cursor's columns

// Both stop the sequencer under the audio lock, then premix the step outside it. Main thread.
void rewindTransport(); // stop at step 0
void haltTransport();   // stop at the current step
// Premixes `step`, then sets playing as the last write (release). Only while the sequencer is
// stopped, when the callback touches nothing. Main thread.
void startAtStep(uint32_t step);

void startStopSequencer();                                // main thread: space
void playFromCursorOrHalt(int cursorCol, uint32_t step);  // main thread: backquote
void toggleMode();                                        // main thread: m
void loadPatternColumn(int cursorCol, uint32_t step);     // main thread: Return, tracks 0..40
void snapshotPatternColumn(int cursorCol, uint32_t step); // main thread: Tab, tracks 0..40
