// The transport commands: rewind, halt, start at a step, and the five keys' commands.
// Main thread. `cursorCol` is the cursor column; the cursor's step exists only from column 6.
#pragma once

#include <cstdint>

void rewindTransport();            // under the lock: stop, step 0, premix
void haltTransport();              // under the lock: stop at the current step, premix
void startAtStep(uint32_t step);   // premix step, then playing = true as the last write

void startStopSequencer();                            // space
void playFromCursorOrHalt(int cursorCol, uint32_t step); // backquote
void toggleMode();                                    // m
void loadPatternColumn(int cursorCol, uint32_t step);  // Return
void snapshotPatternColumn(int cursorCol, uint32_t step); // Tab
