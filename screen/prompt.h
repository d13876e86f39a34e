// The modal one-line text prompt on screen row 25: a label, a 15-cell field and the typed
// text, with its own event loop. Row 25 is also track 19's row, so the main screen's next
// redraw repaints it.
#pragma once

#include <SDL.h>

constexpr int promptRow = 25;

// Runs the prompt until Return (result 1) or Escape (result 0). `buffer` is emptied first and
// holds what was typed in both cases; typing stops at `maxChars` characters, so the caller's
// buffer needs maxChars + 1 bytes. Main thread.
int inputData(char* buffer, const char* promptText, int maxChars = 255);

// Asked once a cycle while a prompt is open: true ends it as Escape does, for a run that is
// being ended from outside. Null (the start) leaves the prompt to the keys. Main thread.
extern bool (*promptInterrupted)();

// One open prompt, the state that inputData's cycles work on.
struct PromptState {
    char* buffer;    // NUL-terminated after every key
    int maxChars;    // typing stops at this count
    int count;       // characters typed
    int labelLength; // the field starts at column labelLength + 2, the text at labelLength + 3
    int result;      // 1 until an Escape
    bool ended;      // Return or Escape seen; tested only at the end of a cycle
};

// Applies one key symbol: Return, Escape, Backspace, or a character from the accepted
// ranges; every other symbol does nothing. Main thread.
void promptKey(PromptState& state, SDLKey sym);
// Draws the field and the typed text over it, without presenting. Main thread.
void drawPromptField(const PromptState& state);
