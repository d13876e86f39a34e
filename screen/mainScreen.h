// The main screen: status rows, header, track table and the window of 64 pattern steps.
// Track t is on screen row t + 6; the drum channel (track 40) on row 46.
#pragma once

#include <cstdint>

// The cursor's columns: six track fields, then 64 pattern steps.
constexpr int columnSlot = 0;
constexpr int columnName = 1;
constexpr int columnOffset = 2;
constexpr int columnOn = 3;
constexpr int columnLoop = 4;
constexpr int columnVolume = 5;
constexpr int columnFirstStep = 6;
constexpr int columnLast = 69;

constexpr int firstTrackRow = 6; // screen row of track 0
constexpr int headerRow = 5;
constexpr int firstStepScreenColumn = 57; // screen column of step seqDispWindow
constexpr int stepsInView = 64;
constexpr int emptySlotShift = 10; // added to a fieldColours index when the track's slot is empty

extern const char keyKey[44][22];              // key label of each row: the mute keys, then " "
extern const int cursorLeft[columnFirstStep];  // screen column of "[" for cursor columns 0..5
extern const int cursorRight[columnFirstStep]; // screen column of "]"
extern const int fieldColours[20];             // colour index by field base + emptySlotShift

extern uint32_t seqDispWindow; // main thread: first pattern step in view, 0..224 in steps of 8

// Clears `redraw`, paints the whole screen from the shared state and presents it. Main thread.
void drawMainScreen(int cursorRow, int cursorCol);
// The surface was cleared by other means than drawing (a fill of the whole of it): no status
// text stands there any more for the next redraw to cover. Main thread.
void forgetStatusTexts();
