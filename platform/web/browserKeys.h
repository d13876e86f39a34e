// What the browser's key events lack against the desktop's: the codes of a few keys, and key
// repeat. Plain functions over a plain record, so that they can be checked off the browser.
#pragma once

#include <cstdint>

// The key code the program expects for a code the browser's SDL delivers: a few punctuation
// keys arrive as the browser's own key codes (189 for '-', 187 for '=', 186 for ';').
int desktopKeyCode(int browserCode);

// Key repeat as SDL 1.2 does it on the desktop: the last key pressed repeats while it is held,
// first after `delay` ms, then every `interval` ms; 0 for `delay` turns repeat off. Times are
// SDL_GetTicks milliseconds.
struct KeyRepeat {
    int delay;
    int interval;
    bool held;
    int key;
    uint32_t due; // when the next repeat is due
};

// A key went down. Returns false when the key is already held: a repeat the browser makes by
// itself, which the caller drops.
bool keyWentDown(KeyRepeat& repeat, int key, uint32_t now);
// A key went up; only the repeating key stops the repeat.
void keyWentUp(KeyRepeat& repeat, int key);
// True, once per repeat, when the held key is due to repeat at `now`.
bool repeatDue(KeyRepeat& repeat, uint32_t now);
