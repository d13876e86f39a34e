// The state right after start-up, set up in one place for start-up itself, the song tool, the
// generators, the fuzz harness, the benchmarks and the tests.
#pragma once

#include <cstdint>

constexpr int32_t startMeasure = 5; // the performance measure counter after start-up

// The song and the engine as start-up leaves them before any key: the record as startUpRecord
// makes it, no song file named, the four slots empty (their data released: they must hold only
// what the loader allocated, or null), sequencer mode, stopped at step 0, the performance
// measure counter at 5. The drum sample and the loop buffers stay as they are. Main thread,
// with the callback kept out or stopped.
void resetSongAndEngine();

// resetSongAndEngine, then every loop built at tempo 120 from the drum sample as it stands (the
// drum channel silent without one). Main thread.
void resetToStartUp();
