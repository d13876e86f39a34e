// garnove-song: the command table, argument parsing, the subcommands and the progress bar.
#include "cli/songTool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "audio/loops.h"
#include "audio/render.h"
#include "cli/exportSize.h"
#include "cli/midiExport.h"
#include "cli/outputFile.h"
#include "cli/renderFiles.h"
#include "cli/renderFormat.h"
#include "cli/songMap.h"
#include "cli/songPack.h"
#include "cli/songReport.h"
#include "cli/songText.h"
#include "cli/stemFiles.h"
#include "song/songInfo.h"
#include "song/targetFolder.h"

// Turns a command line into one run of a subcommand and an exit status. songToolMain looks the
// command up in a table, parseArguments checks the rest of the line against that row's flags, and
// the row's run function does the work. Commands that take a range first read the record, settle
// the start step and measure count from the options or the global `song`, and only then prepare
// the samples and check limits, so loading must come before anything that asks for a length.
// Failures pass through usageError or fileError, which print the reason and hand back the status
// to return. Long renders report through a ProgressBar on standard error.
int progressDelayMs = 1000;

namespace {

constexpr const char* programName = "garnove-song";

// Printed to standard output when help is asked for, and to standard error after a usage problem.
const std::string mainUsage =
    "Usage: garnove-song COMMAND ARGUMENTS...\n"
    "Looks into a Garnove song file (.lll), renders it offline exactly as the instrument plays\n"
    "it, and takes it elsewhere: as MIDI, as a picture, packed with its files in one folder, or\n"
    "as JSON text that builds it again.\n"
    "\n"
    "Commands:\n"
    "  info SONG.lll [--json]                             what the song holds\n"
    "  render SONG.lll OUT.wav [--measures N] [--from S]  the mixdown, one WAV file\n"
    "  stems SONG.lll DIR [--measures N] [--from S]       one WAV file per sounding track\n"
    "  midi SONG.lll OUT.mid [--measures N] [--from S]    the arrangement as a MIDI file\n"
    "  map SONG.lll OUT.png [--measures N] [--from S]     a picture of the arrangement\n"
    "  pack SONG.lll DIR                                  the song and its files in one folder\n"
    "  dump SONG.lll [OUT.json]                           the song as JSON text\n"
    "  build IN.json OUT.lll                              the song file a JSON text describes\n"
    "\n"
    "render and stems also write FLAC, Ogg Vorbis or MP3 (--format).\n"
    "'garnove-song COMMAND --help' describes a command.\n"
    "Exit status: 0 done, 1 usage error or a song text that build refuses, 2 a file that cannot\n"
    "be read, used or written.\n";

const std::string infoUsage =
    "Usage: garnove-song info SONG.lll [--json]\n"
    "Shows the song as the instrument loads it: the tempo, the loop and measure length, the four\n"
    "sample files (whether each is found, and in what format) and the drum sample, one line per\n"
    "track in use (on, named or with pattern steps set: number, name, slot, offset in bytes,\n"
    "slices per loop, volume, on flag and the steps set, as ranges), the drum channel's steps\n"
    "and the last step any track uses. The instrument's repair rules are applied to the record\n"
    "as it is read, and every field they change is listed.\n"
    "\n"
    "Options:\n"
    "  --json      print the same as one JSON object\n"
    "  -h, --help  show this text\n"
    "\n"
    "Sample files and drum_sample.wav are looked up beside the song file first, then in the\n"
    "current folder.\n";

// The options render and stems share.
const std::string rangeOptions =
    "Options:\n"
    "  --from S      the first step, 0 to 1023 (default 0)\n"
    "  --measures N  how many measures, 1 or more (default: through the last step any track\n"
    "                uses); past step 1023 the pattern plays again from step 0; at most 24\n"
    "                hours of sound, and a WAV file at most 4 GiB (6 h 45 min)\n"
    "  -h, --help    show this text\n";

// The --format option and what it writes, for render and stems.
const std::string formatOption = "  --format F    wav, flac, ogg (Vorbis) or mp3\n";
const std::string formatText =
    "Every WAV file holds, after its audio, a smpl chunk with one forward loop over the whole\n"
    "file and an acid chunk with the song's tempo and its length in beats (two a measure, in\n"
    "2/4), so that samplers and other music programs take it in at the right tempo and length.\n"
    "FLAC holds the same samples losslessly; Ogg Vorbis (quality 4) and MP3 (320 kbit/s, with\n"
    "the header that tells decoders its exact length) are lossy. FLAC and Ogg Vorbis files carry\n"
    "the tempo as a BPM comment and the loop as LOOPSTART and LOOPLENGTH comments (in frames);\n"
    "MP3 files carry it as an ID3v2 TBPM frame.\n";

// How the files are written, for render and stems.
const std::string writeText =
    "An existing file is written as the instrument saves a song: a symbolic link is followed, the\n"
    "file keeps its owner, group and permissions, a file you may not write is left alone, and the\n"
    "new file takes the old one's place only when it is whole, so that a render that fails (a\n"
    "full disk) or is interrupted leaves the old file as it was and no partial one. A file with\n"
    "other names (hard links), or in a folder you may not write, is written in place once the\n"
    "new file is whole aside and the room for it is reserved.\n";

// Built from formatText, formatOption, rangeOptions and writeText, which must stay above it:
// globals in one source file are initialised in the order they are defined. The substr drops the
// first line of rangeOptions, its "Options:" heading, so that --format can stand first under a
// heading written here.
const std::string renderUsage =
    "Usage: garnove-song render SONG.lll OUT.wav [--format F] [--measures N] [--from S]\n"
    "Plays the song in sequencer mode from step S for N measures, exactly as the instrument does\n"
    "after loading the song and starting the sequencer at that step, and writes the sound to\n"
    "OUT.wav (44100 Hz, 16-bit, stereo): the same samples, loops and premix, byte for byte. The\n"
    "file is a WAV file unless --format names another format or OUT ends in .flac, .ogg or .mp3\n"
    "(in any case).\n"
    "\n" +
    formatText + "\nOptions:\n" + formatOption + rangeOptions.substr(rangeOptions.find('\n') + 1) +
    "\n"
    "The sample files the song names, and drum_sample.wav, are looked up beside the song file\n"
    "first, then in the current folder. Every one that a track playing in the range needs must\n"
    "be found and readable; the others may be missing. Renders that take longer than a second\n"
    "show a progress bar on standard error when it is a terminal.\n"
    "\n" +
    writeText +
    "OUT '-' writes the file to standard output (a pipe or a file, never a terminal), as does a\n"
    "named pipe once a program reads it: WAV and Ogg Vorbis as they are made, FLAC and MP3 made\n"
    "whole in $TMPDIR first, since their headers are finished last.\n"
    "\n"
    "Before it starts, render prints what it will write: the measures, their length and, for\n"
    "WAV, the file's size; a WAV file that the file system it goes to has no room for is\n"
    "refused then (exit 2), before anything is written.\n";

// As in renderUsage, rangeOptions loses its own heading line so that the --format line comes first
// in the list.
const std::string stemsUsage =
    "Usage: garnove-song stems SONG.lll DIR [--format F] [--measures N] [--from S]\n"
    "Renders the range as render does, once for every track that sounds in it, each file the\n"
    "premix of that track alone, into the folder DIR (made when missing; files of the same\n"
    "names are replaced, stems of other names that an earlier run left are named and kept):\n"
    "NN-name.wav for sample track NN (01 to 40; in the name, characters other than letters,\n"
    "digits, '-', '_' and '.' become '_'; NN.wav without a name) and drum.wav for the drum\n"
    "channel. A track sounds when its pattern sets a step in the range, its volume is above 0\n"
    "and its sample is there. With --format the files are FLAC (.flac), Ogg Vorbis (.ogg) or\n"
    "MP3 (.mp3) instead; WAV files carry loop chunks as render's do.\n"
    "\n"
    "Every mix step clips to 16 bits, so the stems summed need not equal the mixdown bit for\n"
    "bit; they do wherever nothing clips.\n"
    "\n"
    "The stems are rendered side by side, one at a time on each core, into a new folder of\n"
    "their own inside DIR, and moved into place only when every one is whole: a run that fails\n"
    "or is interrupted (SIGINT, SIGTERM, SIGHUP) leaves none of them, nor a folder it made.\n"
    "The names come from the song, so nothing is written through a symbolic link, or where a\n"
    "FIFO, device or folder stands, in DIR: such a name is refused (exit 2, naming it) before\n"
    "anything is written.\n"
    "\n"
    "Options:\n" +
    formatOption + rangeOptions.substr(rangeOptions.find('\n') + 1) +
    "\n"
    "Sample files and drum_sample.wav are looked up as for render; each stem is written as\n"
    "render writes its OUT, but never through a symbolic link below DIR. Before it starts,\n"
    "stems prints how many stems of what length it will write and, for WAV, their size each\n"
    "and in all; stems that DIR's file system has no room for are refused then (exit 2).\n";

struct Command {
    const char* name;
    // A reference, not a copy: some of these strings are defined in other source files and may not
    // be initialised yet when the table is. Binding the reference does not read the string,
    // whereas a copy could come out empty.
    const std::string& usage;
    std::size_t positionals; // how many file arguments it takes
    bool takesRange;         // --measures and --from
    // Without this flag --json falls through to the "unknown option" answer in parseArguments.
    bool takesJson;
    bool takesFormat; // --format
    // Called only after parseArguments has found no problem, so it may index the required file
    // arguments without checking. Its result is the exit status of the tool.
    int (*run)(const Arguments&);
    // The default lets most rows of the table leave it out; dump sets 1 and so takes one or two
    // file arguments.
    std::size_t optionalPositionals = 0; // file arguments it may take after those
};

// A whole decimal number within [least, most]: no sign, no spaces, no other characters.
bool parseNumber(const std::string& text, uint32_t least, uint32_t most, uint32_t& value) {
    // Ten digits are enough for the largest uint32_t, 4294967295, and can never overflow the
    // 64-bit sum below. Leading zeros count towards the ten, so an eleven-character "00000000001"
    // is refused.
    if (text.empty() || text.size() > 10) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // Checked in 64 bits, before the narrowing: 4294967296 is refused here rather than wrapping to
    // 0. `value` is written only on success.
    if (n < least || n > most) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

// Options may stand anywhere after the command, in the form --name VALUE or --name=VALUE; "--"
// ends them. Returns an empty string, or the usage problem.
bool asksForHelp(int argc, char* argv[]) {
    // `argv` starts after the command's name here. The scan ends at "--", so a file called "-h"
    // can still be named after it, but it does not know which words are option values: "--from -h"
    // asks for help.
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

// Fills `args` as it goes, so after a problem is returned `args` is partly set and must not be
// used. When an option is repeated, the last value wins.
std::string parseArguments(const Command& command, int argc, char* argv[], Arguments& args) {
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" stands for standard input or output in some commands and so counts as a file
        // argument, as does an empty one. Testing for empty first keeps arg[0] meaningful.
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            args.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        std::string value;
        bool attached = false;
        // Only words that begin with "--" are split, at the first '=': "--from=12" becomes the
        // option "--from" with the value "12". File names holding '=' were already taken as
        // positional above, unless they begin with '-'.
        if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            attached = true;
        }
        // --json takes no value; "--json=x" does not match here and ends as an unknown option.
        if (command.takesJson && arg == "--json" && !attached) {
            args.json = true;
            continue;
        }
        const bool format = command.takesFormat && arg == "--format";
        // Refused before a value is fetched, so an option the command does not take is reported as
        // unknown, not as lacking a value.
        if (!format && (!command.takesRange || (arg != "--measures" && arg != "--from")))
            return "unknown option '" + printableText(arg) + "'";
        if (!attached) {
            if (i + 1 >= argc) return "option '" + printableText(arg) + "' needs " + (format ? "a format" : "a number");
            // The next word is taken whatever it looks like, and the increment keeps the loop from
            // reading it again. "--from -5" therefore fails as a bad number, not as an unknown
            // option "-5".
            value = argv[++i];
        }
        if (format) {
            if (!formatFromName(value, args.format))
                return "--format takes wav, flac, ogg or mp3, not '" + printableText(value) + "'";
            // Records that the format was given, which lets runRender prefer it to the output
            // file's suffix.
            args.hasFormat = true;
        } else if (arg == "--measures") {
            if (!parseNumber(value, 1, UINT32_MAX, args.measures))
                return "--measures takes a whole number of measures, 1 or more, not '" + printableText(value) + "'";
            // Without this flag the measure count is worked out from the song's last used step.
            args.hasMeasures = true;
        } else if (!parseNumber(value, 0, patternSteps - 1, args.from)) {
            return "--from takes a step from 0 to " + std::to_string(patternSteps - 1) + ", not '" +
                   printableText(value) + "'";
        }
    }
    // The counts are checked last, once options and file arguments have been told apart. The run
    // functions rely on this when they index args.positional.
    if (args.positional.size() < command.positionals) return "missing arguments";
    if (args.positional.size() > command.positionals + command.optionalPositionals) return "too many arguments";
    return "";
}

// ---- The progress bar ----

struct ProgressBar {
    // When false, showProgress draws nothing, which keeps control characters out of a redirected
    // standard error.
    bool terminal = false;
    // Set by the first drawing; it tells endProgress whether there is a line to finish, and
    // showProgress whether `drawn` holds a real time.
    bool shown = false;
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point drawn{};
    uint64_t total = 0;  // bytes of every file of the job
    uint64_t before = 0; // bytes of the files already done
    uint32_t measures = 0;
    std::string label;
};

// Must run before the first showProgress call, since the delay is counted from `start`. `before`
// and `label` keep their defaults until a caller sets them.
void beginProgress(ProgressBar& bar, uint64_t total, uint32_t measures) {
    bar.terminal = isatty(STDERR_FILENO) == 1;
    bar.start = std::chrono::steady_clock::now();
    bar.total = total;
    bar.measures = measures;
}

// `fileDone` counts bytes within the current file; the bytes of the whole job are `before` plus
// that.
void showProgress(ProgressBar& bar, uint64_t fileDone) {
    using namespace std::chrono;
    if (!bar.terminal) return;
    const auto now = steady_clock::now();
    // Short jobs finish without ever showing a bar. progressDelayMs is a variable, not a constant,
    // so the wait can be changed at run time.
    if (now - bar.start < milliseconds(progressDelayMs)) return;
    const uint64_t done = bar.before + fileDone;
    // At most about ten drawings a second, however often the writer reports. The last report, with
    // `done` at the total, is let through so that the bar does not stop short of 100%.
    if (bar.shown && now - bar.drawn < milliseconds(100) && done < bar.total) return;
    // Measures count from 1, so the division gets one added. At the end of an 8-measure file that
    // makes 9, which the cap brings back to 8.
    const auto measure = static_cast<uint32_t>(std::min<uint64_t>(fileDone / measureBytes() + 1, bar.measures));
    const std::string line = progressLine(done, bar.total, measure, bar.measures, bar.label);
    // Back to the line's start, and the rest of an older, longer line erased.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    // The line has no newline, so it is flushed by hand to appear at once.
    std::fflush(stderr);
    bar.shown = true;
    bar.drawn = now;
}

void endProgress(const ProgressBar& bar) {
    // Moves off the bar's line, so that the next message starts on a line of its own. A bar that
    // was never drawn leaves no blank line.
    if (bar.shown) std::fputc('\n', stderr);
}

// ---- The subcommands ----

int runInfo(const Arguments& args) {
    static SongReport report;
    std::string error;
    const std::string& path = args.positional[0];
    if (!buildSongReport(path.c_str(), report, error)) return fileError(path, error);
    // Only the plain report goes through printableText; the JSON is written exactly as
    // songReportJson made it.
    const std::string text =
        args.json ? songReportJson(report) : printableText(songReportText(report), Printable::text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Standard output is buffered, so a failed write, on a full disk for example, may show only at
    // the flush. Checking it keeps a truncated report from ending with status 0.
    return std::fflush(stdout) == 0 ? exitDone : fileError("standard output", std::strerror(errno));
}

void warnAboutSize(const LoadedSong& loaded) {
    // A wrong size is only a warning: the record has been read and the command goes on with its
    // status unchanged.
    if (loaded.fileBytes == songBytes) return;
    printMessage(printableText(loaded.path) + ": warning: " + std::to_string(loaded.fileBytes) + " bytes, not " +
                 std::to_string(songBytes) + "; read as the instrument reads it");
}

} // namespace

// Returns the status so that a caller can report and leave in one statement. The usage text goes
// out as it is; only `problem`, which may quote the command line, is escaped.
int usageError(const std::string& problem, const std::string& usage) {
    std::fprintf(stderr, "%s: %s\n\n%s", programName, printableText(problem, Printable::text).c_str(), usage.c_str());
    return exitUsage;
}

// `file` is escaped here, so callers pass the raw name. `reason` goes on to printMessage, which
// makes one line of it.
int fileError(const std::string& file, const std::string& reason) {
    printMessage(printableText(file) + ": " + reason);
    return exitBadFile;
}

void printMessage(const std::string& message) {
    // The names in `message` are escaped where they were put in; whatever slipped through, a
    // library's text included, is escaped here, and a library's text of two lines made one.
    std::string line = message;
    // Must come before the escaping, which then sees a message of a single line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: %s\n", programName, printableText(line, Printable::text).c_str());
}

// Goes to standard output, so it must not be used when the rendered file itself is written there;
// runRender switches to printMessage for that case.
void printReport(const std::string& line) { std::printf("%s\n", printableText(line, Printable::text).c_str()); }

const std::string& boundedRangeOptions() {
    // Built at the first call, not at start-up, so a global usage string in another source file
    // can use it whatever order the files are initialised in.
    static const std::string text = "Options:\n"
                                    "  --from S      the first step, 0 to 1023 (default 0)\n"
                                    "  --measures N  how many measures, 1 to " +
                                    std::to_string(boundedRangeMeasures) +
                                    " (default: through the last step any track\n"
                                    "                uses); past step 1023 the pattern plays again from step 0\n"
                                    "  -h, --help    show this text\n";
    return text;
}

int checkBoundedRange(const Arguments& args, const char* command, const std::string& usage) {
    // exitDone means "carry on" here, not that the command is finished. Without --measures there
    // is nothing to refuse, as the default range ends at the last used step.
    if (!args.hasMeasures || args.measures <= boundedRangeMeasures) return exitDone;
    return usageError("--measures takes 1 to " + std::to_string(boundedRangeMeasures) + " measures for " + command +
                          ", not " + std::to_string(args.measures),
                      usage);
}

// Reads the record alone, without preparing samples, for commands that need only the pattern.
// `range` is complete only when exitDone is returned.
int loadRecordForRange(const Arguments& args, RenderRange& range) {
    const std::string& path = args.positional[0];
    LoadedSong loaded;
    std::string error;
    if (!loadSongRecord(path.c_str(), loaded, error)) return fileError(path, error);
    warnAboutSize(loaded);
    range.from = args.from;
    if (args.hasMeasures) {
        range.measures = args.measures;
    } else {
        // Reads the global `song`, so it must follow a successful loadSongRecord.
        const int last = lastUsedStep(song);
        // Compared as signed numbers: a negative result for an unused pattern counts as lying
        // before any start step, where an unsigned comparison would turn it into a huge step. It
        // also keeps the subtraction below from wrapping.
        if (last < static_cast<int>(args.from))
            return fileError(path,
                             "no track has a step set from step " + std::to_string(args.from) + " on; give --measures");
        // Each step lasts one measure and both ends count: from step 16 to a last step of 63 makes
        // 48 measures.
        range.measures = static_cast<uint32_t>(last) - args.from + 1;
    }
    return exitDone;
}

// Adds the samples to what loadRecordForRange does. The range has to be settled first, because
// prepareRender takes it to decide what is needed.
int loadForRange(const Arguments& args, RenderRange& range) {
    if (int status = loadRecordForRange(args, range); status != exitDone) return status;
    std::string error;
    if (!prepareRender(args.positional[0].c_str(), range, error)) {
        // Printed as prepareRender words it, without the song's path in front, which fileError
        // would add.
        printMessage(error);
        return exitBadFile;
    }
    return exitDone;
}

namespace {

// loadForRange, and the check that the render fits a file of `format`.
int loadForRender(const Arguments& args, const std::string& usage, RenderFormat format, RenderRange& range) {
    if (int status = loadForRange(args, range); status != exitDone) return status;
    // Only possible after loading: the byte count depends on the song's tempo and, without
    // --measures, on its last used step.
    if (!fitsFormat(format, renderBytes(range))) {
        // Chooses which limit the message names. At 44100 Hz, 16-bit stereo a second takes 176400
        // bytes, so 4 GiB lasts about 6 h 45 min: a 10-hour WAV is told of the WAV limit, a
        // 25-hour one of the 24 hours.
        const bool day = renderBytes(range) > maxRenderSeconds * deviceBytesPerSecond;
        return usageError("--measures " + std::to_string(range.measures) + " makes more audio than " +
                              (day ? "the 24 hours the tool writes" : "a WAV file holds") + " at " +
                              std::to_string(song.tempo) + " beats per minute",
                          usage);
    }
    return exitDone;
}

// "8 measures (0:07.218)".
std::string measuresText(RenderRange range) {
    return std::to_string(range.measures) + " measure" + (range.measures == 1 ? "" : "s") + " (" +
           audioLengthText(renderBytes(range)) + ")";
}

int runRender(const Arguments& args) {
    const std::string& out = args.positional[1];
    // --format wins over the suffix, so "OUT.mp3 --format flac" writes FLAC into a file named
    // .mp3.
    const RenderFormat format = args.hasFormat ? args.format : formatFromPath(out);
    RenderRange range{};
    if (int status = loadForRender(args, renderUsage, format, range); status != exitDone) return status;
    // A result of 0 stands for a size not known beforehand: the room check is then skipped and the
    // plan names the format instead of a size.
    const uint64_t fileBytes = exportFileBytes(format, renderBytes(range));
    const std::string folder = out == "-" ? "" : landingFolder(out); // "-": standard output, no file system
    std::string problem;
    // An empty folder means there is no file system to ask, as for standard output.
    if (fileBytes > 0 && !folder.empty() && !roomFor(folder, fileBytes, problem)) return fileError(out, problem);
    // What it will write, before it starts; on standard error when standard output is the file.
    const std::string plan =
        "rendering " + measuresText(range) + " into " + printableText(out) +
        (fileBytes > 0 ? ": " + byteSizeText(fileBytes) : std::string(" as ") + formatName(format));
    if (out == "-") printMessage(plan);
    else printReport(plan);
    // Puts the plan on the screen, or into a pipe, before the long work starts rather than at
    // exit.
    std::fflush(stdout);
    ProgressBar bar;
    beginProgress(bar, renderBytes(range), range.measures);
    std::string error;
    // The -1 stands where a track number would and asks for the mixdown of all tracks.
    const bool written = writeRenderFile(
        out.c_str(), range, -1, format, [&](uint64_t done) { showProgress(bar, done); }, error);
    // Comes before any error is printed, so that the error does not land on the bar's line.
    endProgress(bar);
    return written ? exitDone : fileError(out, error);
}

int runStems(const Arguments& args) {
    // DIR is a folder and has no suffix to go by, so the default is WAV.
    const RenderFormat format = args.hasFormat ? args.format : wavFormat;
    RenderRange range{};
    if (int status = loadForRender(args, stemsUsage, format, range); status != exitDone) return status;
    std::vector<int> tracks;
    // The upper bound is included: the drum channel has the index after the last sample track.
    for (int t = 0; t <= drumTrack; ++t)
        if (trackSoundsIn(t, range)) tracks.push_back(t);
    if (tracks.empty())
        return fileError(args.positional[0], "no track sounds in steps " + std::to_string(range.from) + " to " +
                                                 std::to_string(uint64_t{range.from} + range.measures - 1));

    // The stem names come from the song: whatever stands at one of them must be a regular file,
    // and is looked at before anything is made.
    TargetFolder folder;
    std::string problem;
    // This may create folders. Each failure from here on calls removeMadeFolders before it
    // returns, and a new early return must do the same.
    if (!openTargetFolder(args.positional[1], folder, problem)) return fileError(args.positional[1], problem);
    std::vector<std::string> names;
    for (int t : tracks) {
        // Only the last suffix is replaced, so a dot inside the track's name survives:
        // "01-a.b.wav" becomes "01-a.b.flac".
        names.push_back(std::filesystem::path(stemFileName(t)).replace_extension(formatSuffix(format)));
        // Goes through the open folder's descriptor, so the name is looked up in the very folder
        // that was opened, even if its path has since been renamed. /proc/self/fd is a Linux
        // facility.
        const std::string inFolder = "/proc/self/fd/" + std::to_string(folder.fd) + "/" + names.back();
        // freeForFile puts its own reason into `problem` when it returns false, and the input
        // check is made only on names it accepts. Either way a non-empty `problem` is the sign to
        // stop, so the string must be empty when each round begins.
        if (freeForFile(folder.fd, names.back(), problem) && isRenderInput(inFolder.c_str()))
            problem = "is a file the stems are rendered from; it is not written over";
        if (!problem.empty()) {
            removeMadeFolders(folder);
            return fileError(folder.path + "/" + names.back(), problem);
        }
    }

    const uint64_t fileBytes = exportFileBytes(format, renderBytes(range));
    // The stems all have the same length, and room is needed for all of them together.
    if (fileBytes > 0 && !roomFor(folder.path, fileBytes * tracks.size(), problem)) {
        removeMadeFolders(folder);
        return fileError(folder.path, problem);
    }
    printReport("rendering " + std::to_string(tracks.size()) + " stem" + (tracks.size() == 1 ? "" : "s") + " of " +
                measuresText(range) + " into " + printableText(folder.path) +
                (fileBytes > 0
                     ? ": " + byteSizeText(fileBytes) + " each, " + byteSizeText(fileBytes * tracks.size()) + " in all"
                     : std::string(" as ") + formatName(format)));
    std::fflush(stdout);
    ProgressBar bar;
    // The total covers every stem, to match the combined byte count the callback receives.
    beginProgress(bar, renderBytes(range) * tracks.size(), range.measures);
    std::string file;
    const bool written = writeStems(
        folder, range, format, tracks, names,
        [&](uint64_t done, const std::string& name) {
            // The stems render side by side: the measure shown is their average's.
            const uint64_t perStem = done / tracks.size();
            bar.label = name;
            bar.before = done - perStem;
            showProgress(bar, perStem);
        },
        file, problem);
    endProgress(bar);
    // writeStems has set `file` and `problem` to say what failed and why.
    if (!written) {
        removeMadeFolders(folder);
        return fileError(file, problem);
    }
    // Asked while the folder is still open; closeTargetFolder must come after it.
    const std::vector<std::string> older = olderStems(folder, names);
    closeTargetFolder(folder);
    if (!older.empty()) {
        std::string list;
        for (const std::string& name : older) list += (list.empty() ? "" : ", ") + printableText(name);
        printReport("left " + std::to_string(older.size()) + " older stem" + (older.size() == 1 ? "" : "s") + " in " +
                    printableText(args.positional[1]) + " as they were: " + list);
    }
    // The stems are in place by now, yet a report that could not be written still makes the status
    // non-zero.
    return std::fflush(stdout) == 0 ? exitDone : fileError("standard output", std::strerror(errno));
}

int runDump(const Arguments& args) {
    // An empty second path makes dumpSongFile write to standard output.
    return dumpSongFile(args.positional[0], args.positional.size() > 1 ? args.positional[1] : "");
}

int runBuild(const Arguments& args) { return buildSongFile(args.positional[0], args.positional[1]); }

// The command table: name, usage text, file arguments, --measures/--from, --json, --format, the
// run, and the optional file arguments.
const Command commands[] = {
    {"info", infoUsage, 1, false, true, false, runInfo},     {"render", renderUsage, 2, true, false, true, runRender},
    {"stems", stemsUsage, 2, true, false, true, runStems},   {"midi", midiUsage, 2, true, false, false, runMidi},
    {"map", mapUsage, 2, true, false, false, runMap},        {"pack", packUsage, 2, false, false, false, runPack},
    {"dump", dumpUsage, 1, false, false, false, runDump, 1}, {"build", buildUsage, 2, false, false, false, runBuild},
};

} // namespace

std::string progressLine(uint64_t done, uint64_t total, uint32_t measure, uint32_t measures, const std::string& label) {
    // A job of no bytes counts as finished, which also avoids dividing by zero. The division
    // rounds down, so 100 appears only once `done` has reached `total`, and the cap keeps the bar
    // within its width.
    const uint64_t percent = total == 0 ? 100 : std::min<uint64_t>(done, total) * 100 / total;
    // Rounds down too: with a width of 40, for example, 33 percent fills 13 places and leaves 27
    // dots.
    const auto filled = static_cast<int>(percent * progressBarWidth / 100);
    std::string line = "[" + std::string(filled, '#') + std::string(progressBarWidth - filled, '.') + "]";
    // Large enough for the longest case: two ten-digit numbers, the percentage and the fixed words
    // come to 39 characters and the terminator.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %3u%%  measure %u of %u", static_cast<unsigned>(percent), measure,
                  measures);
    line += numbers;
    // The label may come from a track's name in the song, so it is escaped before it reaches the
    // terminal.
    if (!label.empty()) line += "  " + printableText(label);
    return line;
}

int songToolMain(int argc, char* argv[]) {
    // Comes first, so that the signal handling is in place before any command can make a temporary
    // file.
    removeTemporaryFilesOnSignals();
    if (argc < 2) return usageError("no command given", mainUsage);
    const std::string name = argv[1];
    // Help in place of a command is answered before the table is searched, as it has no row there.
    if (name == "-h" || name == "--help") {
        std::fputs(mainUsage.c_str(), stdout);
        return exitDone;
    }
    for (const Command& command : commands) {
        if (name != command.name) continue;
        // Help wins over anything else on the line.
        if (asksForHelp(argc - 2, argv + 2)) {
            std::fputs(command.usage.c_str(), stdout);
            return exitDone;
        }
        Arguments args;
        const std::string problem = parseArguments(command, argc - 2, argv + 2, args);
        if (!problem.empty()) return usageError(problem, command.usage);
        // The command's result becomes the result of the whole tool.
        return command.run(args);
    }
    return usageError("unknown command '" + printableText(name) + "'", mainUsage);
}
