// garnove-song's command line: usage errors, --help, and the progress bar.
#include "tests/cli/cliFixture.h"

#include <pty.h>

#include <sstream>

#include "cli/songTool.h"

// Each case runs the tool once and pins three things: exit status 1, nothing on standard output,
// and the start of standard error.
TEST(SongToolUsage, UsageErrorsExitWithOneAndTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* problem; // the first line
        const char* usage;   // the usage text that follows
    };
    // Nothing here creates a.lll or b.wav, so each problem has to be found from the arguments
    // alone. Without a valid command the general usage follows, otherwise that command's own. The
    // values sit at the edges: 1024 is one past the last step, 1023, ' 3' fails for its leading
    // space, and '--from=' gives an empty value, while a final '--measures' gives none.
    const Case cases[] = {
        {{}, "no command given", "Usage: garnove-song COMMAND"},
        {{"play", "song.lll"}, "unknown command 'play'", "Usage: garnove-song COMMAND"},
        {{"info"}, "missing arguments", "Usage: garnove-song info"},
        {{"info", "a.lll", "b.lll"}, "too many arguments", "Usage: garnove-song info"},
        {{"info", "a.lll", "--measures", "3"}, "unknown option '--measures'", "Usage: garnove-song info"},
        {{"info", "a.lll", "--json=yes"}, "unknown option '--json'", "Usage: garnove-song info"},
        {{"render", "a.lll"}, "missing arguments", "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--json"}, "unknown option '--json'", "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "-x"}, "unknown option '-x'", "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--measures"},
         "option '--measures' needs a number",
         "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--measures", "0"},
         "--measures takes a whole number of measures, 1 or more, not '0'",
         "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--measures=-3"},
         "--measures takes a whole number of measures, 1 or more, not '-3'",
         "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--measures", "99999999999"},
         "--measures takes a whole number of measures, 1 or more, not '99999999999'",
         "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--from", "1024"},
         "--from takes a step from 0 to 1023, not '1024'",
         "Usage: garnove-song render"},
        {{"render", "a.lll", "b.wav", "--from", " 3"},
         "--from takes a step from 0 to 1023, not ' 3'",
         "Usage: garnove-song render"},
        {{"stems", "a.lll"}, "missing arguments", "Usage: garnove-song stems"},
        {{"stems", "a.lll", "dir", "--from="},
         "--from takes a step from 0 to 1023, not ''",
         "Usage: garnove-song stems"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args, GARNOVE_BINARY_DIR);
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 matches only at the very start, so the rest of the usage text may
        // change freely. For {"info"} the output must begin "garnove-song: missing arguments",
        // then an empty line, then "Usage: garnove-song info".
        EXPECT_EQ(run.err.rfind(std::string("garnove-song: ") + c.problem + "\n\n" + c.usage, 0), 0u) << run.err;
    }
}

TEST(SongToolUsage, HelpGoesToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        const char* usage;
        const char* says; // a sentence the text must hold
    };
    // Help wins over other errors: "stems --help" is not short of arguments, and the unknown
    // --bogus after --help is not reported.
    const Case cases[] = {
        {{"--help"},
         "Usage: garnove-song COMMAND",
         "Exit status: 0 done, 1 usage error or a song text that build refuses"},
        {{"-h"}, "Usage: garnove-song COMMAND", "'garnove-song COMMAND --help' describes a command."},
        {{"info", "--help"}, "Usage: garnove-song info SONG.lll [--json]", "every field they change is listed"},
        {{"render", "-h"},
         "Usage: garnove-song render SONG.lll OUT.wav",
         "looked up beside the song file\nfirst, then in the current folder"},
        {{"render", "song.lll", "--help", "--bogus"}, "Usage: garnove-song render", "byte for byte"},
        {{"stems", "--help"},
         "Usage: garnove-song stems SONG.lll DIR",
         "the stems summed need not equal the mixdown bit for\nbit"},
        {{"midi", "--help"}, "Usage: garnove-song midi SONG.lll OUT.mid", "MIDI channel 10"},
        {{"map", "-h"}, "Usage: garnove-song map SONG.lll OUT.png", "fixedsys.ttf"},
        {{"pack", "song.lll", "dir", "--help"}, "Usage: garnove-song pack SONG.lll DIR", "identical byte for byte"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args, GARNOVE_BINARY_DIR);
        SCOPED_TRACE(c.usage);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(c.usage, 0), 0u) << run.out;
        // The sentence may stand anywhere, but two of them include a line break of the help text,
        // so rewrapping the help there means changing the case too.
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

TEST(SongToolProgress, BarLines) {
    struct Case {
        uint64_t done, total;
        uint32_t measure, measures;
        const char* label;
        std::string line;
    };
    const std::string empty(30, '.');
    // Cells and percent both round down, so 399 of 400 gives 29 of 30 cells (29.925) and 99%
    // (99.75): the bar is full only when the work is done. A total of 0 counts as complete. A
    // label follows after two spaces, and an empty one adds nothing.
    const Case cases[] = {
        {0, 400, 1, 64, "", "[" + empty + "]   0%  measure 1 of 64"},
        {200, 400, 33, 64, "", "[" + std::string(15, '#') + std::string(15, '.') + "]  50%  measure 33 of 64"},
        {399, 400, 64, 64, "", "[" + std::string(29, '#') + "." + "]  99%  measure 64 of 64"},
        {400, 400, 64, 64, "03-bass.wav", "[" + std::string(30, '#') + "] 100%  measure 64 of 64  03-bass.wav"},
        {10, 0, 1, 1, "", "[" + std::string(30, '#') + "] 100%  measure 1 of 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressLine(c.done, c.total, c.measure, c.measures, c.label), c.line);
}

// The bar appears on a terminal once the delay has passed, and never on a file (the process
// tests of render and stems see an empty standard error).
TEST_F(ScratchFolder, ProgressBarOnATerminal) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    // songToolMain runs inside this test process, so the relative names song.lll and out.wav
    // resolve against the process's own current folder.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    auto renderOnTerminal = [](int delayMs) {
        int master = -1;
        int terminal = -1;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns a string.
        EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        // Text still buffered belongs to the old standard error, so it is flushed before the
        // descriptor is swapped.
        std::fflush(stderr);
        const int savedErr = dup(STDERR_FILENO);
        dup2(terminal, STDERR_FILENO);
        // This variable outlives the call, so every run sets its own delay before the tool starts.
        progressDelayMs = delayMs;
        char* argv[] = {const_cast<char*>("garnove-song"), const_cast<char*>("render"), const_cast<char*>("song.lll"),
                        const_cast<char*>("out.wav"), nullptr};
        const int status = songToolMain(4, argv);
        // Flushed before the swap back, or the end of the bar would go to the real standard error.
        std::fflush(stderr);
        dup2(savedErr, STDERR_FILENO);
        close(savedErr);
        // With standard error restored, this closes the last descriptor on the terminal side. Were
        // one left open, the read loop below would wait forever instead of ending.
        close(terminal);
        EXPECT_EQ(status, 0);
        std::string shown;
        char chunk[4096];
        // Reading begins only after the render has ended, so all it draws must fit in the
        // terminal's buffer. The loop stops on end of file and on the error Linux gives once the
        // other side is closed.
        for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
        close(master);
        return shown;
    };
    const std::string shown = renderOnTerminal(0);
    // The carriage return redraws the line in place, and the escape sequence erases whatever a
    // longer earlier line left behind it.
    const std::string last = "\r[" + std::string(30, '#') + "] 100%  measure 8 of 8\033[K";
    EXPECT_NE(shown.find(last), std::string::npos) << shown;
    // The terminal turns a written newline into carriage return and newline.
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << "the terminal's line ends the bar";
    EXPECT_EQ(renderOnTerminal(60000), "") << "a render shorter than the delay shows no bar";
}

// The manual's synopsis as man lays it out: one line for each command, in the tool's order.
TEST(SongToolUsage, TheManualsSynopsisHasALineForEachCommand) {
    const fs::path page = fs::path(GARNOVE_SOURCE_DIR) / "docs/man/garnove-song.1";
    // The wide MANWIDTH keeps synopsis lines from wrapping, cat replaces the pager, and man's
    // errors join the text so that a failure can show them.
    const std::string command = "MANWIDTH=200 LC_ALL=C.UTF-8 man -l -Tutf8 -P cat '" + page.string() + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, pipe)) > 0;) text.append(piece, n);
    ASSERT_EQ(pclose(pipe), 0) << text;
    // man marks bold and underlined text by overstriking; the synopsis as plain lines.
    std::string plain;
    // Bold N arrives as N, backspace, N: the first N and the backspace are skipped and the last N
    // is kept. Underlining puts an underscore first, which goes the same way.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i + 1 < text.size() && text[i + 1] == '\b') ++i;
        else plain += text[i];
    const std::size_t from = plain.find("SYNOPSIS\n");
    const std::size_t to = plain.find("DESCRIPTION\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << plain;
    std::vector<std::string> commands;
    std::istringstream lines(plain.substr(from, to - from));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string program, name;
        if (words >> program >> name && program == "garnove-song") commands.push_back(name);
        // Only the first command of a line is collected above, so a second one on the same line
        // would otherwise go unnoticed.
        const std::size_t first = line.find("garnove-song");
        EXPECT_TRUE(first == std::string::npos || line.find("garnove-song", first + 1) == std::string::npos)
            << "two commands on one line: " << line;
    }
    // Comparing vectors checks the order as well as the names. "[COMMAND]" is simply the second
    // word of the synopsis's last line.
    EXPECT_EQ(commands, (std::vector<std::string>{"info", "render", "stems", "midi", "map", "pack", "dump", "build",
                                                  "[COMMAND]"}));
}
