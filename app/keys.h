// The keyboard commands: the key table and the commands of the shell.
#pragma once

#include <cstdint>

#include <SDL.h>

extern uint32_t seqDispWindow; // main thread: first pattern step in view, 0..224 in steps of 8

// Runs the command bound to `key`; keys without a command do nothing. Main thread.
void handleKey(SDLKey key);

// The random offset's generator: values 0..32767 on every platform. Main thread.
void seedRandom(uint32_t seed);
int nextRandom();
