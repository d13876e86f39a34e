// render and stems in FLAC, Ogg Vorbis and MP3 as other programs decode them (flac, oggdec,
// mpg123, ffmpeg), against the WAV render of the same range: FLAC sample for sample, the lossy
// formats by correlation, every one at exactly the length rendered.
#include "tests/cli/cliFixture.h"

#include <cmath>

namespace {

// The 16-bit samples of a WAV file's data chunk, whatever other chunks stand around it.
std::vector<int16_t> wavSamples(const fs::path& path) {
    const Bytes bytes = fileBytes(path);
    auto le32 = [&](std::size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((le32(at + 4) + 1) & ~1u)) {
        if (std::memcmp(&bytes[at], "data", 4) != 0) continue;
        const std::size_t size = std::min<std::size_t>(le32(at + 4), bytes.size() - at - 8);
        std::vector<int16_t> samples(size / 2);
        std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
        return samples;
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

// Pearson's correlation of two runs of samples of the same length.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i], y = b[i];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double cov = n * sab - sa * sb;
    const double var = (n * saa - sa * sa) * (n * sbb - sb * sb);
    return var > 0 ? cov / std::sqrt(var) : 0;
}

struct Decoder {
    const char* program;
    const char* suffix; // the encoded file's
    std::vector<std::string> (*args)(const std::string& in, const std::string& out);
    double least; // the correlation it must reach; 1 for the same samples
};

const Decoder decoders[] = {
    {"flac", ".flac",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-s", "-d", "-f", "-o", out, in};
     },
     1},
    {"ffmpeg", ".flac",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-v", "error", "-y", "-i", in, out};
     },
     1},
    {"oggdec", ".ogg",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-Q", "-o", out, in};
     },
     0.99},
    {"ffmpeg", ".ogg",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-v", "error", "-y", "-i", in, out};
     },
     0.99},
    {"mpg123", ".mp3",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-q", "-w", out, in};
     },
     0.999},
    {"ffmpeg", ".mp3",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"-v", "error", "-y", "-i", in, out};
     },
     0.999},
};

// Decodes `encoded` with every decoder of its suffix and holds the result against `wav`; a lossy
// decoder's correlation must reach `lossyLeast` when one is given, its own bound otherwise.
void expectDecodesTo(const fs::path& encoded, const std::vector<int16_t>& wav, double lossyLeast = 0) {
    for (const Decoder& d : decoders) {
        if (encoded.extension() != d.suffix) continue;
        SCOPED_TRACE(encoded.filename().string() + " through " + d.program);
        const fs::path out = encoded.string() + "." + d.program + ".wav";
        const ToolRun run = runProgram(d.program, d.args(encoded.string(), out.string()), encoded.parent_path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<int16_t> decoded = wavSamples(out);
        ASSERT_EQ(decoded.size(), wav.size()) << "frames: " << decoded.size() / 2 << " against " << wav.size() / 2;
        if (d.least == 1) {
            EXPECT_TRUE(decoded == wav);
        } else {
            EXPECT_GE(correlation(decoded, wav), lossyLeast > 0 ? lossyLeast : d.least);
        }
        fs::remove(out);
    }
}

using DecodedRenders = ScratchFolder;

} // namespace

// The whole demo song, and the small song (whose measure is no whole number of buffers or of
// MP3 frames) from a later step on.
TEST_F(DecodedRenders, EveryDecoderGivesBackTheRender) {
    copyDemo(folder);
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    const std::vector<std::vector<std::string>> renders = {{"demo.lll"}, {"song.lll", "--from", "1"}};
    for (const auto& render : renders) {
        SCOPED_TRACE(render[0]);
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), render.begin(), render.end());
        args.push_back("mix.wav");
        ASSERT_EQ(runTool(args, folder).status, 0);
        const std::vector<int16_t> wav = wavSamples(folder / "mix.wav");
        for (const char* suffix : {".flac", ".ogg", ".mp3"}) {
            args.back() = std::string("mix") + suffix;
            const ToolRun run = runTool(args, folder);
            ASSERT_EQ(run.status, 0) << run.err;
            expectDecodesTo(folder / args.back(), wav);
        }
    }
}

// Each MP3 stem against its WAV stem. A stem of noise-like sound alone (hats, a snare roll)
// is as hard as MP3 gets: at its top rate the encoder keeps about 25 dB of signal to noise
// there (correlation 0.996; LAME with its usual low-pass keeps 0.93), and the mixdowns above
// 0.999.
TEST_F(DecodedRenders, Mp3StemsSoundAsTheWavStems) {
    copyDemo(folder);
    ASSERT_EQ(runTool({"stems", "demo.lll", "wav", "--measures", "24"}, folder).status, 0);
    const ToolRun run = runTool({"stems", "demo.lll", "mp3", "--measures", "24", "--format", "mp3"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    int stems = 0;
    for (const auto& entry : fs::directory_iterator(folder / "wav")) {
        fs::path mp3 = folder / "mp3" / entry.path().filename();
        mp3.replace_extension(".mp3");
        expectDecodesTo(mp3, wavSamples(entry.path()), 0.995);
        ++stems;
    }
    EXPECT_GE(stems, 4);
}
