// garnove-song, the second program built from the library: looks into song files and renders
// them to WAV files offline. Its subcommands, their arguments, the exit statuses and the
// progress bar. Main thread only; the program opens no audio device and no window.
#pragma once

#include <cstdint>
#include <string>

constexpr int exitDone = 0;
constexpr int exitUsage = 1;      // a command line it does not take; the usage text follows
constexpr int exitBadFile = 2;    // a file it cannot read, use or write; one line names it

constexpr int progressBarWidth = 30; // characters between the brackets

extern int progressDelayMs; // main thread: how long a render runs before its bar appears

// Runs garnove-song with its command line and returns the exit status. Main thread.
int songToolMain(int argc, char* argv[]);

// The progress bar's line: the bar, the percentage of `done` in `total`, the measure being
// rendered of `measures`, and `label` (the file, when there are several). Main thread.
std::string progressLine(uint64_t done, uint64_t total, uint32_t measure, uint32_t measures, const std::string& label);
