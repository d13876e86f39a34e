// garnove-song, the second program built from the library: looks into song files and renders
// them to WAV files offline. Its subcommands, their arguments, the exit statuses and the
// progress bar. Main thread only; the program opens no audio device and no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/render.h"
#include "cli/renderFormat.h"
#include "song/printable.h"

constexpr int exitDone = 0;
constexpr int exitUsage = 1;   // a command line it does not take; the usage text follows
constexpr int exitBadFile = 2; // a file it cannot read, use or write; one line names it

constexpr int progressBarWidth = 30; // characters between the brackets

extern int progressDelayMs; // main thread: how long a render runs before its bar appears

// A command line as parsed: the file arguments and the options the command takes.
struct Arguments {
    std::vector<std::string> positional;
    bool json = false;
    bool hasMeasures = false;
    uint32_t measures = 0;
    uint32_t from = 0;
    bool hasFormat = false;
    RenderFormat format = wavFormat;
};

// Prints "garnove-song: PROBLEM", a blank line and `usage` on standard error; returns exitUsage.
int usageError(const std::string& problem, const std::string& usage);
// Prints "garnove-song: FILE: REASON" on standard error, FILE escaped as a name and REASON (with
// the names in it escaped already) as text; returns exitBadFile.
int fileError(const std::string& file, const std::string& reason);
// Prints "garnove-song: MESSAGE" on standard error as one line, escaped as text. Main thread.
void printMessage(const std::string& message);
// Prints one line of a command's report on standard output, escaped as text. Main thread.
void printReport(const std::string& line);

// Loads the song named first in `args` into `song` and picks the range from --from and
// --measures (by default through the last step any track uses); the record alone, no sample.
// Returns exitDone, or the status of the one-line error it has printed. Main thread.
int loadRecordForRange(const Arguments& args, RenderRange& range);
// loadRecordForRange, then the engine readied with prepareRender. Main thread.
int loadForRange(const Arguments& args, RenderRange& range);

// midi and map hold the whole range in memory: they take at most this many measures.
constexpr uint32_t boundedRangeMeasures = 8192; // eight times the whole pattern

// The Options block of the usage texts of midi and map. Any thread.
const std::string& boundedRangeOptions();
// exitDone, or the usage error (printed) when --measures asks for more than
// boundedRangeMeasures. Main thread.
int checkBoundedRange(const Arguments& args, const char* command, const std::string& usage);

// Runs garnove-song with its command line and returns the exit status. Main thread.
int songToolMain(int argc, char* argv[]);

// The progress bar's line: the bar, the percentage of `done` in `total`, the measure being
// rendered of `measures`, and `label` (the file, when there are several). Main thread.
std::string progressLine(uint64_t done, uint64_t total, uint32_t measure, uint32_t measures, const std::string& label);
