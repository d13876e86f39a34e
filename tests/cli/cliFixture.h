// Shared by the song tool's tests: running garnove-song as a real process, a small song with
// its samples written into a scratch folder, and WAV files read back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/song.h"
#include "tests/app/workFolder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fileText(const fs::path& path) {
    Bytes bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ToolRun {
    int status = -1; // the exit status, or -1 when the process did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `program` with `args` in the folder `cwd`, its output streams caught in files, its
// standard input read from `input` when one is given; `inChild`, when given, runs in the child
// just before the program starts (to drop privileges, say) and may make it fail with 126.
inline ToolRun runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const fs::path& input = {}, bool (*inChild)() = nullptr) {
    const fs::path outFile = fs::temp_directory_path() / ("garnove-song-out-" + std::to_string(getpid()));
    const fs::path errFile = fs::temp_directory_path() / ("garnove-song-err-" + std::to_string(getpid()));
    std::vector<char*> argv;
    std::string tool = program;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        if (!input.empty()) {
            const int in = open(input.c_str(), O_RDONLY);
            if (in < 0) _exit(127);
            dup2(in, STDIN_FILENO);
        }
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (inChild != nullptr && !inChild()) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = fileText(outFile);
    run.err = fileText(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

// Runs garnove-song with `args` in the folder `cwd`, as runProgram.
inline ToolRun runTool(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& input = {}) {
    return runProgram(GARNOVE_SONG_TOOL, args, cwd, input);
}

inline int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// A command line the tool refuses: its exit status and how its standard error starts.
struct ToolError {
    std::vector<std::string> args;
    int status;
    const char* starts;
};

// Runs each refused line in `folder`: the status, the error's start, one line for a file that
// cannot be used, and no file at `notMade` afterwards.
inline void expectToolErrors(const std::vector<ToolError>& cases, const fs::path& folder, const fs::path& notMade) {
    for (const ToolError& c : cases) {
        SCOPED_TRACE(c.starts);
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind(c.starts, 0), 0u) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(lineCount(run.err), 1) << run.err;
        }
        EXPECT_FALSE(fs::exists(notMade));
    }
}

// The audio bytes of a WAV file the tool wrote, after checking its 44-byte header and that the
// loop chunks, smpl then acid, follow the audio and end the file.
inline Bytes wavAudio(const fs::path& path) {
    Bytes bytes = fileBytes(path);
    constexpr std::size_t loopChunks = 8 + 60 + 8 + 24;
    if (bytes.size() < 44 + loopChunks) {
        ADD_FAILURE() << path << " holds " << bytes.size() << " bytes";
        return {};
    }
    auto le32 = [&](std::size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    auto text = [&](std::size_t at) { return std::string(bytes.begin() + at, bytes.begin() + at + 4); };
    EXPECT_EQ(text(0), "RIFF") << path;
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ") << path;
    EXPECT_EQ(le32(4), bytes.size() - 8) << path;
    EXPECT_EQ(le32(20), 1u | 2u << 16) << path; // PCM, two channels
    EXPECT_EQ(le32(24), 44100u) << path;
    EXPECT_EQ(le32(28), 44100u * 4) << path;
    EXPECT_EQ(le32(32), 4u | 16u << 16) << path; // 4 bytes a frame, 16 bits a sample
    EXPECT_EQ(text(36), "data") << path;
    const std::size_t audioEnd = bytes.size() - loopChunks;
    EXPECT_EQ(le32(40), audioEnd - 44) << path;
    EXPECT_EQ(text(audioEnd), "smpl") << path;
    EXPECT_EQ(le32(audioEnd + 4), 60u) << path;
    EXPECT_EQ(text(audioEnd + 68), "acid") << path;
    EXPECT_EQ(le32(audioEnd + 72), 24u) << path;
    return Bytes(bytes.begin() + 44, bytes.begin() + static_cast<std::ptrdiff_t>(audioEnd));
}

// Equal bytes, or where they first differ.
inline ::testing::AssertionResult sameAudio(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                         << "; first difference at byte " << i;
}

inline int16_t sampleOf(const Bytes& audio, std::size_t byte) {
    int16_t v;
    std::memcpy(&v, audio.data() + byte, 2);
    return v;
}

// A loop of distinct 16-bit values, left and right apart, `scale` times a base of about 2000:
// with scale 1 nothing the small song mixes can clip.
inline Bytes sampleFixture(uint32_t frames, int seed, int scale) {
    Bytes data(frames * 4);
    for (uint32_t f = 0; f < frames; ++f) {
        const int left = static_cast<int>((f * (7 + seed) + seed * 101) % 4001) - 2000;
        const int right = static_cast<int>((f * (3 + seed)) % 3001) - 1500;
        const auto l = static_cast<int16_t>(std::clamp(left * scale, -32768, 32767));
        const auto r = static_cast<int16_t>(std::clamp(right * scale, -32768, 32767));
        std::memcpy(&data[f * 4], &l, 2);
        std::memcpy(&data[f * 4 + 2], &r, 2);
    }
    return data;
}

// One track of the small song.
struct SmallTrack {
    int index;
    const char* name;
    int slot;
    int length;
    uint32_t offset;
    int volume;
    bool on;
    std::vector<int> steps;
};

constexpr int smallTempo = 133; // a measure of 159156 bytes: not a whole number of buffers
constexpr int smallLastStep = 7;

// Sample tracks that sound (0, 1, 2, 9), one of them above unity volume and one cut into 16
// slices from an offset; a track at volume 0, one on an empty slot and one that is only on,
// none of which sounds; the drum channel at steps 0 and 3.
inline const std::vector<SmallTrack>& smallTracks() {
    static const std::vector<SmallTrack> tracks = {
        {0, "ramp", 0, 4, 0, 128, false, {0, 1, 2, 3}},
        {1, "loud saw", 1, 1, 0, 200, false, {1, 5}},
        {2, "cut/up", 2, 16, 10000, 64, false, {2, 3, 4}},
        {3, "muted", 0, 4, 0, 0, false, {0, 6}},
        {4, "", 3, 4, 0, 128, false, {0, 4}},
        {5, "only on", 0, 4, 0, 128, true, {}},
        {9, "late", 1, 2, 4000, 100, false, {smallLastStep}},
        {drumTrack, "", 0, 4, 0, 128, true, {0, 3}},
    };
    return tracks;
}

// The small song's record as the instrument would save it: start-up values, then the tracks.
inline Song smallSongRecord() {
    Song record;
    startUpRecord(record);
    record.tempo = smallTempo;
    const char* names[slotCount] = {"ramp.wav", "saw.wav", "alt.wav", ""};
    for (int s = 0; s < slotCount; ++s) std::snprintf(record.sampleNames[s], nameBytes, "%s", names[s]);
    for (const SmallTrack& st : smallTracks()) {
        Track& t = record.tracks[st.index];
        t.sample = st.slot;
        t.length = st.length;
        t.offset = st.offset;
        t.volume = st.volume;
        t.on = st.on ? 1 : 0;
        std::snprintf(record.trackNames[st.index], nameBytes, "%s", st.name);
        for (int step : st.steps) t.pattern[step] = 1;
    }
    return record;
}

inline void writeSongRecord(const fs::path& path, const Song& record) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    ASSERT_TRUE(out.good()) << path;
}

// The small song as song.lll in `folder`, with its three samples; `scale` as sampleFixture.
inline void writeSmallSong(const fs::path& folder, int scale) {
    writeWav(folder / "ramp.wav", sampleFixture(90000, 0, scale));
    writeWav(folder / "saw.wav", sampleFixture(200000, 1, scale));
    writeWav(folder / "alt.wav", sampleFixture(70000, 2, scale));
    writeSongRecord(folder / "song.lll", smallSongRecord());
}

// The demo song and its samples from the build's run folder, copied into `folder`.
inline void copyDemo(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(GARNOVE_RUN_DIR))
        if (entry.path().extension() == ".wav" || entry.path().filename() == "demo.lll")
            fs::copy_file(entry.path(), folder / entry.path().filename());
}

// A scratch folder that is removed again, with the test's working folder put back.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override { folder = makeWorkFolder(false, false); }
    void TearDown() override {
        chdir(GARNOVE_BINARY_DIR);
        fs::remove_all(folder);
    }
    fs::path folder;
};
