// loadWavFile: every common WAV variant arrives in the device format (44100 Hz, signed 16-bit
// little-endian stereo); device-format files keep their bytes; broken and lying files fail
// without a crash and without an allocation of the size their headers claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <SDL.h>
#include <sndfile.h>
#include <unistd.h>

#include "song/wavConvert.h"
#include "song/wavLoad.h"

// ---- The largest single allocation request, from any library, while a load runs ----------

static std::atomic<size_t> largestRequest{0};
// Raises the maximum without a lock and without allocating, since it runs inside malloc itself. A
// failed exchange reloads `seen`, so the loop ends as soon as this thread has stored n or another
// thread has stored something at least as large.
static void noteRequest(size_t n) {
    size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (n > seen && !largestRequest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WAV_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WAV_TEST_SANITIZED 1
#endif

#ifdef WAV_TEST_SANITIZED
// The sanitizer runtime owns malloc; it reports each allocation to a hook.
#include <sanitizer/allocator_interface.h>
static void onMalloc(const volatile void*, size_t n) { noteRequest(n); }
static void onFree(const volatile void*) {}
// Being the initialiser of a namespace-scope variable, the call runs at start-up, before any test
// can load a file.
static const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#else
// glibc lets a program replace malloc; these pass every call on to glibc's own allocator and
// note the size asked for, including requests that fail.
extern "C" {
// glibc exports its allocator under these names too. The replacements below must call them,
// because a call to malloc from inside malloc would come straight back here.
void* __libc_malloc(size_t) noexcept;
void* __libc_calloc(size_t, size_t) noexcept;
void* __libc_realloc(void*, size_t) noexcept;
void __libc_free(void*) noexcept;
void* malloc(size_t n) noexcept {
    noteRequest(n);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept {
    // A product that does not fit in size_t would wrap, and 2^33 items of 2^33 bytes would be
    // noted as 0. Such a request counts as the largest size there is; the test for size 0 keeps
    // the division defined.
    noteRequest(size != 0 && n > std::numeric_limits<size_t>::max() / size ? std::numeric_limits<size_t>::max()
                                                                           : n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) noexcept {
    noteRequest(n);
    return __libc_realloc(p, n);
}
// Replaced along with the other three so that memory goes back to the allocator it came from.
void free(void* p) noexcept { __libc_free(p); }
}
#endif

// ---- Writing fixtures ----------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

enum class Coding { u8, s16, s24, s32, f32 };

struct Layout {
    Coding coding;
    int channels;
    int rate;
    bool extensible = false; // WAVE_FORMAT_EXTENSIBLE
    bool bigEndian = false;  // RIFX
};

static int bitsOf(Coding c) {
    switch (c) {
    case Coding::u8: return 8;
    case Coding::s16: return 16;
    case Coding::s24: return 24;
    default: return 32;
    }
}

// Appends the low n bytes of v and drops the rest, so a negative number cast to uint64_t comes out
// in two's complement. With n = 2, 0x1234 becomes 34 12, or 12 34 when big is set.
static void put(Bytes& b, uint64_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> 8 * (big ? n - 1 - i : i)));
}
static void putText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }
static void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk with its pad byte; `claimed` overrides the size in its header.
static Bytes chunk(const char* magic, const Bytes& body, int64_t claimed = -1, bool big = false) {
    Bytes b;
    putText(b, magic);
    // The claim is an int64_t so that -1 can mean the true size while claims up to 0xFFFFFFFF,
    // such as the 0xFFFFFFF0 used below, still fit.
    put(b, claimed >= 0 ? uint64_t(claimed) : body.size(), 4, big);
    append(b, body);
    // RIFF chunks start at even offsets. The pad byte is not counted in the size written above, so
    // a reader has to step over it by itself.
    if (body.size() % 2) b.push_back(0);
    return b;
}

// The size covers \"WAVE\" and the chunks as they really are, whatever their own headers claim,
// but not the 8 bytes before it. The chunks arrive already encoded, so they must have been built
// with the same `big`.
static Bytes riff(const std::vector<Bytes>& chunks, bool big = false) {
    Bytes inner;
    putText(inner, "WAVE");
    for (const Bytes& c : chunks) append(inner, c);
    Bytes b;
    putText(b, big ? "RIFX" : "RIFF");
    put(b, inner.size(), 4, big);
    append(b, inner);
    return b;
}

static Bytes fmtBody(const Layout& l) {
    // `block` is the bytes of one frame over all channels: 24-bit stereo gives 2 * 24 / 8 = 6.
    int bits = bitsOf(l.coding), block = l.channels * bits / 8;
    uint16_t code = l.coding == Coding::f32 ? 3 : 1;
    Bytes b;
    put(b, l.extensible ? 0xFFFE : code, 2, l.bigEndian);
    put(b, l.channels, 2, l.bigEndian);
    put(b, l.rate, 4, l.bigEndian);
    put(b, uint64_t(l.rate) * block, 4, l.bigEndian);
    put(b, block, 2, l.bigEndian);
    put(b, bits, 2, l.bigEndian);
    if (l.extensible) {
        // The 22 bytes counted here are the 2 of valid bits, the 4 of the speaker mask and the 16
        // of the GUID. They are written little-endian whatever bigEndian says, so a layout sets
        // one of the two flags at most.
        put(b, 22, 2, false);
        put(b, bits, 2, false);                   // valid bits
        // One bit for each channel from the lowest up: stereo gives 3, six channels give 0x3F.
        put(b, (1u << l.channels) - 1, 4, false); // speakers in the usual order
        put(b, code, 4, false);                   // sub-format GUID: code, then the
        for (uint8_t g : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            b.push_back(g); // fixed tail 00000000-0010-8000-00AA00389B71
    }
    return b;
}

// Samples as stored: integers (0..255 for 8-bit) or float values for f32.
static Bytes encode(const Layout& l, const std::vector<double>& raw) {
    Bytes b;
    int bytes = bitsOf(l.coding) / 8;
    for (double v : raw) {
        if (l.coding == Coding::f32) {
            float f = static_cast<float>(v);
            uint32_t bits;
            // Copies the float's bit pattern, so that put can order its bytes like those of an
            // integer.
            std::memcpy(&bits, &f, 4);
            put(b, bits, 4, l.bigEndian);
        } else {
            // The step through int64_t keeps the sign: -2 in 16 bits is stored as FE FF.
            // Converting a negative double straight to an unsigned type would be undefined.
            put(b, static_cast<uint64_t>(static_cast<int64_t>(v)), bytes, l.bigEndian);
        }
    }
    return b;
}

static Bytes wavFile(const Layout& l, const std::vector<double>& raw) {
    return riff({chunk("fmt ", fmtBody(l), -1, l.bigEndian), chunk("data", encode(l, raw), -1, l.bigEndian)},
                l.bigEndian);
}

// Stored form of a signal in [-1, 1): rounded to the coding's integers, or kept as float.
static std::vector<double> stored(Coding c, const std::vector<double>& signal) {
    std::vector<double> raw;
    // Full scale is 2^(bits - 1), so 0.5 becomes 16384 in 16 bits and 64 + 128 = 192 in unsigned 8
    // bits. The clamp below stops at full - 1 because the positive side has one value fewer than
    // the negative.
    double full = std::ldexp(1.0, bitsOf(c) - 1);
    for (double x : signal) {
        if (c == Coding::f32) raw.push_back(x);
        else raw.push_back(std::clamp(std::round(x * full), -full, full - 1) + (c == Coding::u8 ? 128 : 0));
    }
    return raw;
}

// The process id keeps test runs at the same time apart. Within one process a name gives the same
// path again, which lets writeTone and the missing-file check ask for it twice.
static std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("garnoveWav" + std::to_string(getpid()) + "-" + name + ".wav"))
        .string();
}

static std::string writeFile(const std::string& name, const Bytes& bytes) {
    std::string path = tempPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        // An empty vector still leaves a file of 0 bytes behind, which the \"empty\" case needs;
        // only the write is skipped.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// ---- Loading ---------------------------------------------------------------------------------

struct Loaded {
    bool ok;
    Bytes data;
    size_t largestRequest; // bytes, the largest single allocation asked for during the load
};

// Marker values that a load would not produce by chance. The pointer is only compared, and must
// not be read through or freed.
static uint8_t* const untouchedData = reinterpret_cast<uint8_t*>(0x5A5A5A5A);
static constexpr uint32_t untouchedLen = 0xA5A5A5A5;

// Runs one load and takes over the file: it is deleted afterwards whether the load succeeded or
// not, so a path can be loaded once. Removing a path that was never written simply fails, and that
// result is ignored.
static Loaded load(const std::string& path) {
    uint8_t* data = untouchedData;
    uint32_t len = untouchedLen;
    // Cleared after the fixture was written, because building its bytes allocates too and would
    // count against the loader.
    largestRequest = 0;
    bool ok = loadWavFile(path.c_str(), &data, &len);
    // The maximum is read here, before the assign below makes this test's own copy of the audio.
    Loaded result{ok, {}, largestRequest.load()};
    if (ok) {
        result.data.assign(data, data + len);
        // The caller owns the buffer of a successful load and gives it back with free, not delete.
        std::free(data);
    } else {
        EXPECT_EQ(data, untouchedData) << "a failed load must leave the data pointer alone";
        EXPECT_EQ(len, untouchedLen) << "a failed load must leave the length alone";
    }
    std::remove(path.c_str());
    return result;
}

// A frame is 4 bytes, left then right, low byte first: FE FF is assembled to 65534 and the cast
// makes it -2. There is no bounds check, so callers compare sizes first.
static int16_t sampleAt(const Bytes& device, size_t frame, int channel) {
    size_t at = 4 * frame + 2 * channel;
    return static_cast<int16_t>(device[at] | device[at + 1] << 8);
}

// ---- A 1 kHz sine in every common variant ----------------------------------------------------

constexpr double toneHz = 1000.0;
constexpr double leftLevel = 0.5, rightLevel = 0.25; // amplitudes; mono files use leftLevel

// Returns interleaved samples, int(seconds * rate) frames of them. Both channels have the same
// phase and differ only in level, which is how a swap of left and right would be noticed.
static std::vector<double> sine(int rate, int channels, double seconds) {
    std::vector<double> s;
    for (int i = 0; i < int(seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back((c == 0 ? leftLevel : rightLevel) * std::sin(2 * M_PI * toneHz * i / rate));
    return s;
}

// Amplitude of the 1 kHz component of one channel, and the share of the channel's energy in
// it, over half a second (exactly 500 periods at 44100 Hz) from a quarter second in.
struct Tone {
    double amplitude;
    double purity;
};
// Correlates the channel with a 1 kHz rotation. A sine of amplitude A gives a sum of magnitude A *
// count / 2 whatever its phase, hence the factor 2 / count. Purity divides the sine's mean square,
// A * A / 2, by the channel's: a clean tone of 0.5 gives 0.125 / 0.125 = 1, and silence gives 0.
static Tone measureTone(const Bytes& device, int channel) {
    // The window ends at frame 33075, so the data must hold at least that many frames. A whole
    // number of periods keeps the tone from leaking out of the measured frequency.
    const size_t first = 11025, count = 22050;
    std::complex<double> sum;
    double energy = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = sampleAt(device, first + i, channel) / 32768.0;
        sum += x * std::polar(1.0, -2 * M_PI * toneHz * double(i) / 44100.0);
        energy += x * x;
    }
    double amplitude = 2 * std::abs(sum) / count;
    return {amplitude, energy > 0 ? amplitude * amplitude / 2 / (energy / count) : 0};
}

struct ToneCase {
    const char* name;
    Layout layout;
    const char* soxEncoding; // sox turns the file into this encoding ("ima-adpcm", ...)
    int sndfileFormat;       // nonzero: libsndfile writes the file in this format instead
    int frameSlack;          // frames the length may be off by
};

// Writes the plain file first in every case; sox or libsndfile then replaces it under the same
// path, so the caller loads one path whichever encoder was used.
static std::string writeTone(const ToneCase& c, double seconds) {
    std::vector<double> signal = sine(c.layout.rate, c.layout.channels, seconds);
    std::string path = writeFile(c.name, wavFile(c.layout, stored(c.layout.coding, signal)));
    if (c.soxEncoding != nullptr) {
        std::string pcm = tempPath(std::string(c.name) + " pcm");
        // The PCM file moves aside because sox needs an input apart from its output. The quotes in
        // the command are there for the spaces in the case names.
        std::filesystem::rename(path, pcm);
        std::string command = "sox '" + pcm + "' -e " + c.soxEncoding + " '" + path + "'";
        // This needs a sox program that the shell can find; without one the ADPCM cases that use
        // it fail here.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::remove(pcm.c_str());
    }
    if (c.sndfileFormat != 0) {
        SF_INFO info{};
        info.samplerate = c.layout.rate;
        info.channels = c.layout.channels;
        info.format = c.sndfileFormat;
        // Opening for writing truncates the PCM file already at this path, and libsndfile gets the
        // unrounded signal instead.
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f != nullptr) {
            // This call counts frames, not samples, so the interleaved size is divided by the
            // channels.
            sf_writef_double(f, signal.data(), sf_count_t(signal.size() / c.layout.channels));
            sf_close(f);
        }
    }
    return path;
}

TEST(WavLoad, EveryCommonVariantArrivesAsTheSameToneInTheDeviceFormat) {
    const ToneCase cases[] = {
        {"8-bit mono 22050 Hz", {Coding::u8, 1, 22050}, nullptr, 0, 4},
        {"16-bit mono 44100 Hz", {Coding::s16, 1, 44100}, nullptr, 0, 0},
        {"16-bit stereo 48000 Hz", {Coding::s16, 2, 48000}, nullptr, 0, 4},
        {"24-bit stereo 96000 Hz", {Coding::s24, 2, 96000}, nullptr, 0, 4},
        {"32-bit integer stereo 32000 Hz", {Coding::s32, 2, 32000}, nullptr, 0, 4},
        {"32-bit float stereo 44100 Hz", {Coding::f32, 2, 44100}, nullptr, 0, 0},
        {"EXTENSIBLE 24-bit stereo 44100 Hz", {Coding::s24, 2, 44100, true}, nullptr, 0, 0},
        {"EXTENSIBLE float mono 88200 Hz", {Coding::f32, 1, 88200, true}, nullptr, 0, 4},
        {"16-bit big-endian stereo 44100 Hz", {Coding::s16, 2, 44100, false, true}, nullptr, 0, 0},
        {"IMA ADPCM stereo 44100 Hz", {Coding::s16, 2, 44100}, "ima-adpcm", 0, 0},
        {"IMA ADPCM mono 22050 Hz", {Coding::s16, 1, 22050}, "ima-adpcm", 0, 4},
        {"MS ADPCM stereo 44100 Hz", {Coding::s16, 2, 44100}, "ms-adpcm", 0, 0},
        // libsndfile's encoder stores half the frames in "fact" for stereo: the count is not
        // taken, and the padding of the last block (2041 frames at most) stays.
        {"IMA ADPCM stereo from libsndfile",
         {Coding::s16, 2, 44100},
         nullptr,
         SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,
         2041},
    };
    const double seconds = 1.0;
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded got = load(writeTone(c, seconds));
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.data.size() % 4, 0u);
        double frames = got.data.size() / 4.0;
        // Resampling may lose up to 4 frames in any case, while the upper limit follows the case:
        // up to 2041 extra frames are accepted where block padding stays.
        EXPECT_GE(frames, seconds * 44100 - 4);
        EXPECT_LE(frames, seconds * 44100 + c.frameSlack);
        // The length checks above do not stop the test when they fail, and measureTone would read
        // past the end of anything shorter than 0.75 s.
        if (frames < 0.75 * 44100) continue;
        for (int channel = 0; channel < 2; ++channel) {
            // A mono file must arrive on both sides at leftLevel; rightLevel is expected only on
            // the right of a stereo file.
            double expected = channel == 1 && c.layout.channels == 2 ? rightLevel : leftLevel;
            Tone tone = measureTone(got.data, channel);
            // Half a decibel either way lets the amplitude be off by about 6 percent: 0.472 to
            // 0.530 for the left level.
            EXPECT_NEAR(20 * std::log10(tone.amplitude / expected), 0.0, 0.5) << "channel " << channel;
            EXPECT_GT(tone.purity, 0.99) << "channel " << channel;
        }
    }
}

// ---- Exact samples: rounding, clipping, byte order, channel mapping ------------------------

struct SampleCase {
    const char* name;
    Layout layout;
    std::vector<double> stored;    // as in the file
    std::vector<int16_t> expected; // device samples, left and right of each frame
};

TEST(WavLoad, SamplesAreRoundedClippedAndMappedToStereo) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // With more than two channels, the expected left is half the sum of the first channel and the
    // mean of those after the second, and the right uses the second channel likewise. For 12000,
    // -12000, 4000, 2000 the mean is 3000, giving 15000 / 2 = 7500 and -9000 / 2 = -4500.
    const SampleCase cases[] = {
        {"8-bit unsigned, copied to both sides",
         {Coding::u8, 1, 44100},
         {0, 128, 255, 1},
         {-32768, -32768, 0, 0, 32512, 32512, -32512, -32512}},
        {"16-bit little-endian mono",
         {Coding::s16, 1, 44100},
         {0x1234, -2, 32767, -32768},
         {0x1234, 0x1234, -2, -2, 32767, 32767, -32768, -32768}},
        {"16-bit big-endian",
         {Coding::s16, 2, 44100, false, true},
         {0x1234, -2, 32767, -32768},
         {0x1234, -2, 32767, -32768}},
        {"24-bit, to nearest",
         {Coding::s24, 2, 44100},
         {0x1234C0, -0x1234C0, 0x123440, -0x123440, 0x7FFFFF, -0x800000},
         {4661, -4661, 4660, -4660, 32767, -32768}},
        {"32-bit, to nearest without float precision loss",
         {Coding::s32, 2, 44100},
         {0x40017FFF, 0x40018001, 0x7FFFFFFF, -2147483648.0, 0x7FFF, -0x8001},
         {16385, 16386, 32767, -32768, 0, -1}},
        {"float, rounded and clipped",
         {Coding::f32, 2, 44100},
         {0.6 / 32768, -0.6 / 32768, 100.4 / 32768, 1.5, -2.0, nan, inf, -inf},
         {1, -1, 100, 32767, -32768, 0, 32767, -32768}},
        {"three channels", {Coding::s16, 3, 44100}, {10000, -10000, 20000}, {15000, 5000}},
        {"four channels", {Coding::s16, 4, 44100}, {12000, -12000, 4000, 2000}, {7500, -4500}},
        {"six channels, EXTENSIBLE 24-bit",
         {Coding::s24, 6, 44100, true},
         {16000 * 256, 0, 8000 * 256, 8000 * 256, 8000 * 256, 8000 * 256},
         {12000, 4000}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded got = load(writeFile("samples", wavFile(c.layout, c.stored)));
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.data.size(), 2 * c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(sampleAt(got.data, i / 2, i % 2), c.expected[i]) << "sample " << i;
    }
}

// ---- Device-format files keep their bytes ---------------------------------------------------

static Bytes noise(size_t n) {
    // A fixed seed gives the same bytes on every run, and a shorter result is a prefix of a longer
    // one.
    Bytes b(n);
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

static Bytes deviceFmt() { return fmtBody({Coding::s16, 2, 44100}); }

struct IdentityCase {
    const char* name;
    Bytes file;
    size_t keptBytes; // of the audio bytes, the whole frames the file holds
};

TEST(WavLoad, DeviceFormatKeepsTheBytesOfItsDataChunk) {
    // Three bytes more than 5000 frames: the partial-frame case stores them all and must get back
    // only the 20000 bytes of `whole`. That is a prefix of `audio`, so one comparison serves every
    // case.
    const Bytes audio = noise(4 * 5000 + 3);
    const Bytes whole(audio.begin(), audio.begin() + 4 * 5000);
    Bytes cutFile = riff({chunk("fmt ", deviceFmt()), chunk("data", whole, 0x7FFFFFF0)});
    Bytes riffLie = riff({chunk("fmt ", deviceFmt()), chunk("data", whole)});
    // Bytes 4 to 7 are the RIFF size, right after the tag.
    riffLie[4] = riffLie[5] = riffLie[6] = riffLie[7] = 0xFF;
    const IdentityCase cases[] = {
        {"plain", riff({chunk("fmt ", deviceFmt()), chunk("data", whole)}), whole.size()},
        {"chunks around the format chunk",
         riff({chunk("LIST", noise(24)), chunk("fact", noise(4)), chunk("fmt ", deviceFmt()), chunk("junk", noise(40)),
               chunk("data", whole), chunk("LIST", noise(10))}),
         whole.size()},
        {"an odd-sized chunk with its pad byte first",
         riff({chunk("LIST", noise(33)), chunk("fmt ", deviceFmt()), chunk("data", whole)}), whole.size()},
        {"EXTENSIBLE", riff({chunk("fmt ", fmtBody({Coding::s16, 2, 44100, true})), chunk("data", whole)}),
         whole.size()},
        {"a partial last frame", riff({chunk("fmt ", deviceFmt()), chunk("data", audio)}), whole.size()},
        {"a data size far past the end of the file", cutFile, whole.size()},
        {"a RIFF size past the end of the file", riffLie, whole.size()},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded got = load(writeFile("identity", c.file));
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.data.size(), c.keptBytes);
        EXPECT_TRUE(std::equal(got.data.begin(), got.data.end(), audio.begin()));
        EXPECT_LT(got.largestRequest, size_t{16} << 20);
    }
}

// ---- Files that give no audio ----------------------------------------------------------------

static Bytes withField(Bytes b, size_t at, uint32_t v, int n) {
    // Overwrites n bytes in place, little-endian, so the file keeps its length and its other
    // chunks; at + n must not pass the end of b.
    Bytes field;
    put(field, v, n, false);
    std::copy(field.begin(), field.end(), b.begin() + std::ptrdiff_t(at));
    return b;
}

// Mono IMA ADPCM at 44100 Hz with the given block layout and two blocks of 512 bytes.
static Bytes imaFile(uint32_t blockBytes, uint32_t blockFrames) {
    Bytes fmt;
    for (uint32_t v : {0x11u, 1u}) put(fmt, v, 2, false);
    put(fmt, 44100, 4, false);
    put(fmt, 22050, 4, false);
    // A mono block of 512 bytes holds one sample in its 4-byte header and two in each of the other
    // 508 bytes: 1 + 1016 = 1017 frames. A claim of 0xFFFF frames is far more than that block has
    // room for.
    for (uint32_t v : {blockBytes, 4u, 2u, blockFrames}) put(fmt, v, 2, false);
    return riff({chunk("fmt ", fmt), chunk("data", noise(1024))});
}

TEST(WavLoad, BrokenAndLyingFilesFailWithoutAllocatingWhatTheyClaim) {
    const Bytes frames = noise(4 * 100);
    const Bytes good = riff({chunk("fmt ", deviceFmt()), chunk("data", frames)});
    // That is 12 bytes of RIFF header and 8 of chunk header. Counted from here, the channels are
    // at 2, the rate at 4 and the bits at 14. The 16 bytes end at 36, so the cut at 28 falls
    // halfway through them.
    const size_t fmtAt = 20; // the format chunk's contents in `good`
    Bytes headerOnly = riff({chunk("fmt ", deviceFmt())});
    Bytes claimsTwoGigabytes = riff({chunk("fmt ", deviceFmt()), chunk("data", {}, 0x7FFFFFF0)});
    Bytes fmtClaimsFourGigabytes = riff({chunk("fmt ", deviceFmt(), 0xFFFFFFF0), chunk("data", frames)});
    Bytes listClaimsThreeGigabytes =
        riff({chunk("LIST", noise(8), 0xC0000000), chunk("fmt ", deviceFmt()), chunk("data", frames)});
    Bytes floatClaimsTwoGigabytes =
        riff({chunk("fmt ", fmtBody({Coding::f32, 2, 48000})), chunk("data", noise(6), 0x7FFFFFF0)});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"the RIFF tag alone", Bytes(good.begin(), good.begin() + 4)},
        {"cut inside the format chunk", Bytes(good.begin(), good.begin() + 28)},
        {"cut before the data chunk", Bytes(good.begin(), good.begin() + 36)},
        {"header only", headerOnly},
        {"a data chunk of no bytes", riff({chunk("fmt ", deviceFmt()), chunk("data", {})})},
        {"less than one frame", riff({chunk("fmt ", deviceFmt()), chunk("data", noise(3))})},
        {"a data chunk that claims 2 GB and holds nothing", claimsTwoGigabytes},
        {"a float data chunk that claims 2 GB and holds 6 bytes", floatClaimsTwoGigabytes},
        {"a format chunk that claims 4 GB", fmtClaimsFourGigabytes},
        {"a LIST chunk that claims 3 GB", listClaimsThreeGigabytes},
        {"no channels", withField(good, fmtAt + 2, 0, 2)},
        {"a rate of 0", withField(good, fmtAt + 4, 0, 4)},
        {"a rate of 4 GHz", withField(good, fmtAt + 4, 0xFFFFFFFF, 4)},
        {"0 bits a sample", withField(good, fmtAt + 14, 0, 2)},
        {"an unknown format code", withField(good, fmtAt, 0x1234, 2)},
        {"IMA ADPCM with a block size of 0", imaFile(0, 1017)},
        {"IMA ADPCM whose frames per block pass its blocks", imaFile(512, 0xFFFF)},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e', '\n'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SDL keeps its last message until it is replaced, so without this a case that sets none
        // would pass on the message of the case before.
        SDL_ClearError();
        Loaded got = load(writeFile("broken", c.file));
        EXPECT_FALSE(got.ok);
        EXPECT_LT(got.largestRequest, size_t{16} << 20);
        EXPECT_STRNE(SDL_GetError(), "") << "a failure names its reason for the start-up line";
    }
    SCOPED_TRACE("a file that does not exist");
    EXPECT_FALSE(load(tempPath("missing")).ok);
}

// ---- Ten minutes at the most -----------------------------------------------------------------

// 8-bit mono at 44100 Hz: a quarter of the device bytes on disk.
static std::string writeSilence(const std::string& name, uint32_t frames) {
    Layout l{Coding::u8, 1, 44100};
    // 128 is the middle of unsigned 8-bit, so it must arrive as zero in the signed device format.
    return writeFile(name, riff({chunk("fmt ", fmtBody(l)), chunk("data", Bytes(frames, 128))}));
}

TEST(WavLoad, TenMinutesLoadAndAFrameMoreIsRefused) {
    constexpr uint32_t tenMinutes = 600 * 44100;
    Loaded longest = load(writeSilence("tenMinutes", tenMinutes));
    ASSERT_TRUE(longest.ok);
    EXPECT_EQ(longest.data.size(), 4u * tenMinutes);
    // Counting zero bytes checks that the audio is silent to its very end, without a second buffer
    // of 105840000 bytes to compare with.
    EXPECT_EQ(std::count(longest.data.begin(), longest.data.end(), 0), std::ptrdiff_t{4} * tenMinutes);

    Loaded tooLong = load(writeSilence("tooLong", tenMinutes + 1));
    EXPECT_FALSE(tooLong.ok);
    EXPECT_LT(tooLong.largestRequest, size_t{16} << 20);
}

// ---- What a load may cost ----------------------------------------------------------------------

// A file whose header declares `frames` frames of `l` and that holds them as a hole the file
// system keeps no bytes for: the limits are checked before anything would be read.
static std::string writeDeclared(const std::string& name, const Layout& l, uint64_t frames) {
    // Multiplying in 64 bits before dividing matters: 460800000 frames of 24 bits are over 11
    // billion bits. The resulting byte count must still fit the 4-byte size field of the data
    // chunk.
    const uint64_t bytes = frames * static_cast<uint64_t>(l.channels) * bitsOf(l.coding) / 8;
    const Bytes head = riff({chunk("fmt ", fmtBody(l)), chunk("data", {}, static_cast<int64_t>(bytes))});
    const std::string path = writeFile(name, head);
    // Extends the file to the declared length; the part past the header reads as zeros.
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + bytes)), 0) << path;
    return path;
}

TEST(WavLoad, AFileThatWouldCostMoreThanALoadMayIsRefusedBeforeDecoding) {
    // The cases separate three ceilings: the rate, the samples to decode (frames times channels)
    // and the frames to resample. The last case has exactly 460800000 samples, which the second
    // ceiling allows, and is refused for its frames alone.
    const struct {
        const char* name;
        Layout layout;
        uint64_t frames;
        const char* why; // "" where the file loads
    } cases[] = {
        {"400 MiB of 8-bit mono at 11289600 Hz",
         {Coding::u8, 1, 11289600},
         400ull << 20,
         "its rate, 11289600 Hz, is above the highest a sample may have, 768000 Hz"},
        {"24-bit mono at 768001 Hz",
         {Coding::s24, 1, 768001},
         1000,
         "its rate, 768001 Hz, is above the highest a sample may have, 768000 Hz"},
        {"a second of 16-bit mono at 768000 Hz", {Coding::s16, 1, 768000}, 768000, ""},
        {"ten minutes of 16-bit stereo at 384 kHz and a frame more",
         {Coding::s16, 2, 384000},
         230400001,
         "2 channels for 600 s are 460800002 samples to decode, above the 460800000 a sample may have"},
        {"ten minutes of 24-bit at 44100 Hz in 18 channels",
         {Coding::s24, 18, 44100},
         26460000,
         "18 channels for 600 s are 476280000 samples to decode, above the 460800000 a sample may have"},
        {"five minutes of 16-bit mono at 768 kHz and a frame more",
         {Coding::s16, 1, 768000},
         230400001,
         "300 s at 768000 Hz are 230400001 frames to resample, above the 230400000 a sample may have"},
        {"ten minutes of 24-bit mono at 768 kHz",
         {Coding::s24, 1, 768000},
         460800000,
         "600 s at 768000 Hz are 460800000 frames to resample, above the 230400000 a sample may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeDeclared("costly", c.layout, c.frames);
        // The old text must be gone after the load, replaced by the reason or, on success, by an
        // empty string.
        WavLoadControl control{nullptr, "left from before"};
        uint8_t* data = nullptr;
        uint32_t len = 0;
        largestRequest = 0;
        SDL_ClearError();
        const bool loaded = loadWavFile(path.c_str(), &data, &len, &control);
        EXPECT_EQ(loaded, c.why[0] == '\0');
        EXPECT_STREQ(control.refusal, c.why);
        if (loaded) {
            // One second at 768000 Hz comes down to 44100 frames of 4 bytes.
            EXPECT_EQ(len, 4u * 44100);
            std::free(data);
        } else {
            EXPECT_EQ(SDL_GetError(), path + ": " + c.why);
            EXPECT_LT(largestRequest.load(), size_t{1} << 20) << "refused before anything was decoded";
        }
        std::remove(path.c_str());
    }
    // At the ceilings themselves, too long to load here: nothing refuses them.
    const struct {
        long rate;
        int channels;
        uint64_t frames;
    } accepted[] = {{96000, 2, 600 * 96000},   {192000, 2, 600 * 192000}, {384000, 2, 600 * 384000},
                    {768000, 1, 300 * 768000}, {768000, 2, 300 * 768000}, {44100, 10, 600 * 44100}};
    // Only the limit check is called, so no file is needed. 384000 Hz stereo for 600 s meets both
    // ceilings exactly: 230400000 frames and 460800000 samples.
    for (const auto& a : accepted) {
        char why[128] = "";
        EXPECT_FALSE(sourceOverLimits(a.rate, a.channels, a.frames, why, sizeof why))
            << a.channels << " channels of " << a.frames << " frames at " << a.rate << " Hz: " << why;
    }
}

TEST(WavLoad, ALoadToldToStopFails) {
    const std::vector<double> tone = sine(48000, 2, 1.0);
    for (const Coding coding : {Coding::s16, Coding::s24}) { // SDL's reader, then libsndfile's
        const Layout layout{coding, 2, 48000};
        // loadWavFile is called directly below, since load() passes no control and would delete
        // the file before the second attempt.
        const std::string path = writeFile("stopped", wavFile(layout, stored(coding, tone)));
        // Set before the load begins, so the outcome does not depend on timing. The control keeps
        // a pointer to the flag, which must therefore outlive both loads.
        std::atomic<bool> stop{true};
        WavLoadControl control{&stop, {}};
        uint8_t* data = untouchedData;
        uint32_t len = untouchedLen;
        EXPECT_FALSE(loadWavFile(path.c_str(), &data, &len, &control)) << bitsOf(coding) << "-bit";
        EXPECT_EQ(data, untouchedData);
        // The same file and control now succeed, which shows that the flag alone caused the
        // failure above.
        stop = false;
        EXPECT_TRUE(loadWavFile(path.c_str(), &data, &len, &control)) << bitsOf(coding) << "-bit, not stopped";
        // After a failed load the pointer is still the marker, which was never allocated and must
        // not reach free.
        if (data != untouchedData) std::free(data);
        std::remove(path.c_str());
    }
}
