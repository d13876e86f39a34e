// The keyboard commands: the key table and the commands of the shell (cursor, pattern window,
// tempo, mute keys, random offset and the six column commands).
#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

#include "screen/mainScreen.h" // the cursor's columns and the pattern window

constexpr int columnEnd = 38;        // where End puts the cursor: step seqDispWindow + 32
constexpr int rowLast = 40;          // the drum channel; track 41 is never reached
constexpr uint32_t windowStep = 8;   // steps moved by Page Up and Page Down
constexpr uint32_t lastWindow = 224; // so the editable steps are 0..287
// The column keys' sizes, in offset steps: fine (g, b), medium (d, c) and coarse (f, v).
constexpr int fineStep = 1;
constexpr int mediumStep = 4;
constexpr int coarseStep = 20;
constexpr int32_t coarseVolumeStep = 10; // the coarse keys on the volume column

// One row of the key table: the key, and the command run with its argument.
struct KeyBinding {
    SDLKey key;
    void (*command)(int argument);
    int argument;
};

extern const KeyBinding keyTable[]; // every bound key, each once
extern const int keyTableSize;

// Runs the command bound to `key`; keys without a command do nothing. Modifiers play no part:
// the caller passes the key symbol alone. Main thread.
void handleKey(SDLKey key);

// The pattern step under the cursor, or none on a field column. Main thread.
std::optional<uint32_t> cursorStep();

// The random offset's generator, the classic 15-bit linear congruential one of C runtimes:
// values 0..32767 on every platform. Main thread.
void seedRandom(uint32_t seed);
int nextRandom();
