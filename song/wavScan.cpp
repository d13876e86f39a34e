// The chunk walk of SDL 1.2's WAV loader, repeated on the headers alone: the first chunk after
// "WAVE" that is neither "fact" nor "LIST" must be "fmt ", then chunks are read until "data".
// Chunk sizes are taken without RIFF's pad byte, as that loader takes them.
#include "song/wavScan.h"

#include <cstdint>
#include <cstdio>

#include "song/wavConvert.h"

namespace {

constexpr uint32_t fourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint16_t pcmCode = 0x0001;
constexpr uint16_t msAdpcmCode = 0x0002;
constexpr uint16_t imaAdpcmCode = 0x0011;
constexpr uint32_t fmtBytes = 16; // the fields SDL reads from every format chunk

struct Chunk {
    uint32_t magic;
    uint64_t start; // offset of the chunk's contents
    uint32_t size;  // as its header claims
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool readAt(std::FILE* f, uint64_t at, uint8_t* into, size_t n) {
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(into, 1, n, f) == n;
}

// Reads the chunk header at `at`; false when the header or the claimed contents pass `end`.
bool chunkAt(std::FILE* f, uint64_t at, uint64_t end, Chunk& c) {
    uint8_t header[8];
    if (at + 8 > end || !readAt(f, at, header, 8)) return false;
    c = Chunk{le32(header), at + 8, le32(header + 4)};
    return c.size <= end - c.start;
}

// When `c` is a "fact" chunk that holds a frame count, stores the count in `frames`.
void factAt(std::FILE* f, const Chunk& c, uint32_t& frames) {
    uint8_t count[4];
    if (c.magic == fourCc("fact") && c.size >= 4 && readAt(f, c.start, count, 4)) frames = le32(count);
}

// SDL's ADPCM decoders take the block size and the frames per block from the format chunk and
// trust them to agree (a block size of 0 divides by zero); they hold state for two channels.
// An ADPCM block starts with a header per channel (4 bytes IMA, 7 bytes MS) that holds the
// first frame (IMA) or two (MS); IMA then packs 8 samples of a channel in each 4 bytes.
bool adpcmBlocksAgree(uint16_t code, uint32_t channels, uint32_t blockBytes, uint32_t blockFrames) {
    uint32_t header = (code == imaAdpcmCode ? 4 : 7) * channels;
    if (channels == 0 || channels > 2 || blockBytes <= header) return false;
    uint32_t body = blockBytes - header;
    if (code == imaAdpcmCode) return body % (4 * channels) == 0 && blockFrames == 1 + 2 * body / channels;
    return (2 * body) % channels == 0 && blockFrames == 2 + 2 * body / channels;
}

void scan(std::FILE* f, WavScan& result) {
    if (fseeko(f, 0, SEEK_END) != 0) return;
    off_t length = ftello(f);
    if (length < 12) return;
    uint64_t end = static_cast<uint64_t>(length);
    uint8_t riff[12];
    if (!readAt(f, 0, riff, 12) || le32(riff) != fourCc("RIFF") || le32(riff + 8) != fourCc("WAVE")) return;
    Chunk c{};
    uint64_t at = 12;
    uint32_t factFrames = 0;
    do {
        if (!chunkAt(f, at, end, c)) return;
        factAt(f, c, factFrames);
        at = c.start + c.size;
    } while (c.magic == fourCc("fact") || c.magic == fourCc("LIST"));
    uint8_t fmt[fmtBytes];
    if (c.magic != fourCc("fmt ") || c.size < fmtBytes || !readAt(f, c.start, fmt, fmtBytes)) return;
    Chunk fmtAt = c;
    uint16_t code = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14);
    uint32_t rate = le32(fmt + 4);
    do {
        if (!chunkAt(f, at, end, c)) return;
        factAt(f, c, factFrames);
        at = c.start + c.size;
    } while (c.magic != fourCc("data"));
    bool adpcm = (code == msAdpcmCode || code == imaAdpcmCode) && bits == 4;
    uint8_t perBlock[2]; // after the 16 common bytes and the 2 of the extension's size
    if (adpcm && (fmtAt.size < fmtBytes + 4 || !readAt(f, fmtAt.start + fmtBytes + 2, perBlock, 2))) return;
    if (adpcm) {
        if (!adpcmBlocksAgree(code, channels, le16(fmt + 12), le16(perBlock))) return;
        result.factFrames = factFrames;
        result.blockFrames = le16(perBlock);
    }

    // SDL keeps the channel count in 8 bits and rounds the audio length down to whole frames
    // with a mask, which is right only for a power-of-two frame size (ADPCM decodes to 16 bits).
    uint32_t frameBytes = channels * (adpcm ? 2u : bits / 8u);
    bool decoded = adpcm || (code == pcmCode && (bits == 8 || bits == 16));
    if (!decoded || channels == 0 || channels > 255 || (frameBytes & (frameBytes - 1)) != 0 || !usableRate(rate))
        return;
    // ADPCM's block headers make this a slight overcount: a file just under the limit then
    // goes to libsndfile, which counts exactly.
    uint64_t frames = uint64_t{c.size} * 8 / (uint64_t{bits} * channels);
    result.sdlMayLoad = deviceFramesFor(frames, rate) <= maxWavFrames;
    result.rate = rate;
    result.channels = channels;
    result.frames = frames;
}

} // namespace

WavScan scanWav(std::FILE* file) {
    WavScan result{false, 0, 0, 0, 0, 0};
    scan(file, result);
    return result;
}

uint64_t cutToFact(const WavScan& scan, uint64_t decoded) {
    bool padding = scan.factFrames > 0 && scan.factFrames <= decoded && decoded - scan.factFrames < scan.blockFrames;
    return padding ? scan.factFrames : decoded;
}
