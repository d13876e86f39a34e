// The desktop icon: a small pattern grid in the instrument's colours, drawn at any size and
// written as an RGBA PNG. Deterministic: the same size gives the same bytes on every build.
//
// Usage: makeIcon SIZE OUT.png   (SIZE 16..1024)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr int minSize = 16;
constexpr int maxSize = 1024;
constexpr int superSamples = 4; // per pixel and axis, for smooth edges
constexpr int gridRows = 6;     // five tracks and the drum channel
constexpr int gridCols = 8;     // one loop of eight steps
constexpr int playheadCol = 4;

struct Rgb {
    double r, g, b;
};

// One row of the grid per track: its colour and which of the eight steps are set.
struct GridRow {
    Rgb colour;
    const char* steps;
};

constexpr GridRow gridRowsTable[gridRows] = {
    {{1.0, 1.0, 0.0}, "x...x..."}, // yellow
    {{1.0, 0.0, 1.0}, "..x...x."}, // magenta
    {{0.0, 1.0, 1.0}, "xx.xx.xx"}, // cyan
    {{0.0, 1.0, 0.0}, ".xxx.xx."}, // green
    {{1.0, 0.3, 0.2}, "x.x.x.x."}, // red
    {{1.0, 1.0, 1.0}, "xxxxxxxx"}, // the drum channel, on every step
};

constexpr Rgb background = {0.08, 0.08, 0.16};
constexpr Rgb playheadBar = {0.25, 0.25, 0.40};
constexpr double margin = 1.0 / 16; // around the rounded square, in units of the icon
constexpr double cornerRadius = 3.0 / 16;
constexpr double gridStart = 0.16;
constexpr double gridEnd = 0.84;
constexpr double cellGap = 0.22;    // share of a cell left empty around its block
constexpr double unsetLevel = 0.22; // how much of its colour an unset step shows

bool insideRoundedSquare(double x, double y) {
    const double lo = margin + cornerRadius, hi = 1.0 - margin - cornerRadius;
    if (x < margin || x > 1.0 - margin || y < margin || y > 1.0 - margin) return false;
    const double cx = std::fmin(std::fmax(x, lo), hi), cy = std::fmin(std::fmax(y, lo), hi);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= cornerRadius * cornerRadius;
}

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Colour at one point of the unit square; false where the icon is transparent.
bool colourAt(double x, double y, Rgb* out) {
    if (!insideRoundedSquare(x, y)) return false;
    *out = background;
    if (x < gridStart || x >= gridEnd || y < gridStart || y >= gridEnd) return true;
    const double cellW = (gridEnd - gridStart) / gridCols, cellH = (gridEnd - gridStart) / gridRows;
    const int col = static_cast<int>((x - gridStart) / cellW);
    const int row = static_cast<int>((y - gridStart) / cellH);
    if (col == playheadCol) *out = playheadBar;
    const double fx = (x - gridStart) / cellW - col, fy = (y - gridStart) / cellH - row;
    const double half = cellGap / 2;
    if (fx < half || fx > 1 - half || fy < half || fy > 1 - half) return true;
    const GridRow& r = gridRowsTable[row];
    *out = r.steps[col] == 'x' ? r.colour : mix(*out, r.colour, unsetLevel);
    return true;
}

// RGBA pixels, row by row, straight (not premultiplied) alpha.
std::vector<uint8_t> drawIcon(int size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < superSamples; ++sy) {
                for (int sx = 0; sx < superSamples; ++sx) {
                    Rgb c;
                    const double x = (px + (sx + 0.5) / superSamples) / size;
                    const double y = (py + (sy + 0.5) / superSamples) / size;
                    if (!colourAt(x, y, &c)) continue;
                    r += c.r, g += c.g, b += c.b, covered += 1;
                }
            }
            uint8_t* p = &pixels[(static_cast<size_t>(py) * size + px) * 4];
            const double all = superSamples * superSamples;
            if (covered > 0) {
                p[0] = static_cast<uint8_t>(std::lround(255 * r / covered));
                p[1] = static_cast<uint8_t>(std::lround(255 * g / covered));
                p[2] = static_cast<uint8_t>(std::lround(255 * b / covered));
            }
            p[3] = static_cast<uint8_t>(std::lround(255 * covered / all));
        }
    }
    return pixels;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, static_cast<uint32_t>(crc32(0, &out[typeAt], static_cast<uInt>(data.size() + 4))));
}

// The image data as one zlib stream, at the best compression.
bool deflate(const std::vector<uint8_t>& raw, std::vector<uint8_t>* out) {
    uLongf len = compressBound(raw.size());
    out->resize(len);
    if (compress2(out->data(), &len, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK) return false;
    out->resize(len);
    return true;
}

bool encodePng(int size, const std::vector<uint8_t>& rgba, std::vector<uint8_t>* out) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t>& png = *out;
    png.assign(signature, signature + 8);
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(size));
    putBigEndian(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits a channel, RGBA, no interlace
    putChunk(png, "IHDR", header);
    std::vector<uint8_t> scanlines;
    const size_t rowBytes = static_cast<size_t>(size) * 4;
    for (int y = 0; y < size; ++y) {
        scanlines.push_back(0); // filter: none
        scanlines.insert(scanlines.end(), rgba.begin() + y * rowBytes, rgba.begin() + (y + 1) * rowBytes);
    }
    std::vector<uint8_t> compressed;
    if (!deflate(scanlines, &compressed)) return false;
    putChunk(png, "IDAT", compressed);
    putChunk(png, "IEND", {});
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    char* end = nullptr;
    const long size = argc == 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 3 || *end != '\0' || size < minSize || size > maxSize) {
        std::fprintf(stderr, "usage: makeIcon SIZE OUT.png   (SIZE %d..%d)\n", minSize, maxSize);
        return 1;
    }
    std::vector<uint8_t> png;
    if (!encodePng(static_cast<int>(size), drawIcon(static_cast<int>(size)), &png)) {
        std::fprintf(stderr, "makeIcon: cannot compress the image\n");
        return 1;
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (!f || std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "makeIcon: cannot write %s\n", argv[2]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
