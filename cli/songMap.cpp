// The song map: the lanes from the pattern, the waveform from the mixdown played through the
// engine, the text in the instrument's font through cairo's FreeType fonts.
#include "cli/songMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "audio/loops.h"
#include "audio/playback.h"
#include "cli/outputFile.h"
#include "cli/renderFiles.h"
#include "song/deviceFormat.h"
#include "song/printable.h"
#include "song/songInfo.h"

const std::string mapUsage =
    "Usage: garnove-song map SONG.lll OUT.png [--from S] [--measures N]\n"
    "Draws the arrangement of the range as a PNG picture: the song's file name, tempo and length\n"
    "as a title; a ruler in steps and in minutes and seconds; one lane for each track that\n"
    "sounds in the range, with its number and name, coloured by sample slot as the instrument's\n"
    "rows are, and its set steps as blocks; the drum channel's lane; and under them the waveform\n"
    "(peaks) of the mixdown that render writes. A step is 16 pixels wide up to 64 steps and\n"
    "narrower in longer ranges.\n"
    "\n" +
    boundedRangeOptions() +
    "\n"
    "The song is loaded as render loads it. The text is set in the instrument's font,\n"
    "fixedsys.ttf, looked up beside the song, then in the current folder, then among the\n"
    "installed files (" GARNOVE_TOOL_TO_ASSETS " from the folder of garnove-song), then, for a\n"
    "tool run from its build tree, in the build's working folder (" GARNOVE_TOOL_TO_RUN ").\n";

namespace {

constexpr int margin = 12;
constexpr int titleHeight = 48;
constexpr int rulerHeight = 34;
constexpr int laneHeight = 18;
constexpr int waveGap = 10;
constexpr int waveHeight = 120;
constexpr int labelWidth = 200;
constexpr double textSize = 14;
constexpr double titleSize = 18;
constexpr uint32_t textColour = 0xE0E0E0;
constexpr uint32_t dimTextColour = 0x909090;
constexpr uint32_t gridColour = 0x383838;

// The instrument's rows by slot: grey-red, red, green, blue; lit for the blocks.
constexpr uint32_t laneColours[slotCount] = {0x443333, 0x660000, 0x006600, 0x000066};
constexpr uint32_t blockColours[slotCount] = {0xC0A0A0, 0xE04848, 0x48D048, 0x6080F0};

} // namespace

MapLayout mapLayout(int lanes, uint32_t measures) {
    MapLayout l{};
    l.stepPixels = static_cast<int>(std::clamp<uint32_t>(1024 / std::max<uint32_t>(measures, 1), 1, 16));
    l.gridLeft = margin + labelWidth;
    l.width = l.gridLeft + static_cast<int>(measures) * l.stepPixels + margin;
    l.rulerTop = margin + titleHeight;
    l.laneTop = l.rulerTop + rulerHeight;
    l.laneHeight = laneHeight;
    l.waveTop = l.laneTop + lanes * laneHeight + waveGap;
    l.waveHeight = waveHeight;
    l.height = l.waveTop + waveHeight + margin;
    return l;
}

uint32_t mapBlockColour(int slot) { return blockColours[std::clamp(slot, 0, slotCount - 1)]; }
uint32_t mapLaneColour(int slot) { return laneColours[std::clamp(slot, 0, slotCount - 1)]; }

namespace {

void setColour(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void fillBox(cairo_t* cr, int x, int y, int w, int h, uint32_t rgb) {
    setColour(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Text with its baseline at y. cairo draws valid UTF-8 only; names come from anyone, so their
// stray bytes and control characters are drawn escaped, as the tool prints them.
void text(cairo_t* cr, double x, double y, double size, uint32_t rgb, const std::string& line) {
    setColour(cr, rgb);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, printableText(line, Printable::text).c_str());
}

std::string clock(double seconds, bool tenths) {
    char t[32];
    const auto whole = static_cast<long long>(seconds);
    if (tenths) std::snprintf(t, sizeof t, "%lld:%04.1f", whole / 60, seconds - static_cast<double>(whole / 60 * 60));
    else std::snprintf(t, sizeof t, "%lld:%02lld", whole / 60, whole % 60);
    return t;
}

// The peaks of the mixdown, one column a pixel: the lowest and highest sample of both sides.
struct Peaks {
    std::vector<int16_t> low;
    std::vector<int16_t> high;
};

// What the premix of measure k of the range is made of: the tracks whose pattern is set at its
// step, and the quarter of their loops it plays. Two measures alike in both are the same bytes.
uint64_t measureKey(RenderRange range, uint32_t k) {
    const uint32_t step = range.from + k;
    uint64_t key = step & 3;
    for (int t = 0; t < trackCount; ++t)
        if (loop[t] != nullptr && patternStep(t, patternIndex(step)) != 0) key |= uint64_t{1} << (2 + t);
    return key;
}

// The engine plays measures first..first + count - 1 of the range into their columns. A sample
// at byte b of a measure of m bytes falls in column b * stepPixels / m of that measure.
bool playColumns(RenderRange range, uint32_t first, uint32_t count, int stepPixels, Peaks& peaks) {
    const uint64_t m = measureBytes();
    uint64_t done = 0; // bytes of this part of the range so far
    return playRange({range.from + first, count}, -1,
                     [&](const uint8_t* bytes, std::size_t n) {
                         for (std::size_t i = 0; i < n;) {
                             const uint64_t measure = done / m;
                             const uint64_t within = done - measure * m;
                             const uint64_t column = within * stepPixels / m;
                             uint64_t next =
                                 ((column + 1) * m + stepPixels - 1) / stepPixels; // the next column's first byte
                             next += next & 1;                                     // ...on a sample
                             const auto run = static_cast<std::size_t>(std::min<uint64_t>(n - i, next - within));
                             const std::size_t c = (first + measure) * stepPixels + column;
                             int16_t low = peaks.low[c];
                             int16_t high = peaks.high[c];
                             for (std::size_t j = i; j + 1 < i + run; j += 2) {
                                 const auto v = static_cast<int16_t>(bytes[j] | bytes[j + 1] << 8);
                                 low = std::min(low, v);
                                 high = std::max(high, v);
                             }
                             peaks.low[c] = low;
                             peaks.high[c] = high;
                             i += run;
                             done += run;
                         }
                         return true;
                     },
                     {});
}

// The mixdown's peaks over the range. Each kind of measure (measureKey) is played once, in runs
// of consecutive measures as the render would play them, and its columns copied to every other
// measure of its kind: the same peaks as the whole render's, without mixing a measure twice.
bool playPeaks(RenderRange range, const MapLayout& l, Peaks& peaks) {
    const std::size_t columns = std::size_t{range.measures} * l.stepPixels;
    peaks.low.assign(columns, 0);
    peaks.high.assign(columns, 0);
    std::vector<uint32_t> sameAs(range.measures); // the first measure of each one's kind
    std::unordered_map<uint64_t, uint32_t> firstOfKind;
    for (uint32_t k = 0; k < range.measures; ++k)
        sameAs[k] = firstOfKind.try_emplace(measureKey(range, k), k).first->second;
    for (uint32_t k = 0; k < range.measures;) {
        if (sameAs[k] != k) {
            ++k;
            continue;
        }
        uint32_t end = k + 1;
        while (end < range.measures && sameAs[end] == end) ++end;
        if (!playColumns(range, k, end - k, l.stepPixels, peaks)) return false;
        k = end;
    }
    for (uint32_t k = 0; k < range.measures; ++k)
        for (int c = 0; c < l.stepPixels; ++c) {
            peaks.low[std::size_t{k} * l.stepPixels + c] = peaks.low[std::size_t{sameAs[k]} * l.stepPixels + c];
            peaks.high[std::size_t{k} * l.stepPixels + c] = peaks.high[std::size_t{sameAs[k]} * l.stepPixels + c];
        }
    return true;
}

void drawTitle(cairo_t* cr, const std::string& title, RenderRange range) {
    const double seconds = static_cast<double>(renderBytes(range)) / deviceBytesPerSecond;
    const uint64_t last = uint64_t{range.from} + range.measures - 1;
    char line[200];
    std::snprintf(line, sizeof line, "%d bpm, steps %u to %llu, %u measure%s, %s", song.tempo, range.from,
                  static_cast<unsigned long long>(last), range.measures, range.measures == 1 ? "" : "s",
                  clock(seconds, true).c_str());
    text(cr, margin, margin + titleSize, titleSize, textColour, title);
    text(cr, margin, margin + titleSize + 20, textSize, dimTextColour, line);
}

// Step numbers and times every few steps, far enough apart for their text; a tick a step
// where steps are wide enough, and faint lines down through the lanes at the labels.
void drawRuler(cairo_t* cr, const MapLayout& l, RenderRange range, int lanes) {
    uint32_t every = 1;
    while (every * l.stepPixels < 64) every *= 2;
    const double stepSeconds = measureBytes() / static_cast<double>(deviceBytesPerSecond);
    const int rulerBottom = l.laneTop - 2;
    for (uint32_t k = 0; k <= range.measures; ++k) {
        const int x = l.gridLeft + static_cast<int>(k) * l.stepPixels;
        const bool labelled = k % every == 0;
        if (labelled) {
            fillBox(cr, x, rulerBottom - 8, 1, 8, dimTextColour);
            fillBox(cr, x, l.laneTop, 1, lanes * l.laneHeight, gridColour);
            if (k < range.measures) {
                text(cr, x + 2, l.rulerTop + 12, textSize, textColour, std::to_string((range.from + k) % patternSteps));
                text(cr, x + 2, l.rulerTop + 25, textSize, dimTextColour, clock(k * stepSeconds, false));
            }
        } else if (l.stepPixels >= 4) {
            fillBox(cr, x, rulerBottom - 3, 1, 3, dimTextColour);
        }
    }
}

void drawLane(cairo_t* cr, const MapLayout& l, RenderRange range, int t, int lane) {
    const bool drum = t == drumTrack;
    const int slot = std::clamp(song.tracks[t].sample, 0, slotCount - 1);
    const int y = l.laneTop + lane * l.laneHeight;
    const int gridWidth = static_cast<int>(range.measures) * l.stepPixels;
    fillBox(cr, margin, y + 1, labelWidth - 4, l.laneHeight - 2, drum ? mapDrumLaneColour : mapLaneColour(slot));
    fillBox(cr, l.gridLeft, y + 1, gridWidth, l.laneHeight - 2, drum ? mapDrumLaneColour : mapLaneColour(slot));
    char number[16];
    std::snprintf(number, sizeof number, "%02d", t + 1);
    const std::string label =
        drum ? "DR Drum Channel" : std::string(number) + " " + printableText(nameText(song.trackNames[t]));
    text(cr, margin + 4, y + 13, textSize, textColour, label);
    const uint32_t block = drum ? mapDrumBlockColour : mapBlockColour(slot);
    const int w = l.stepPixels > 3 ? l.stepPixels - 1 : l.stepPixels; // a gap between blocks where there is room
    for (uint32_t k = 0; k < range.measures; ++k)
        if (patternStep(t, patternIndex(range.from + k)) != 0)
            fillBox(cr, l.gridLeft + static_cast<int>(k) * l.stepPixels, y + 3, w, l.laneHeight - 6, block);
}

void drawWave(cairo_t* cr, const MapLayout& l, const Peaks& peaks) {
    const int columns = static_cast<int>(peaks.low.size());
    fillBox(cr, l.gridLeft, l.waveTop, columns, l.waveHeight, mapWaveBackgroundColour);
    const int centre = l.waveTop + l.waveHeight / 2;
    const double scale = (l.waveHeight / 2 - 1) / 32768.0;
    for (int c = 0; c < columns; ++c) {
        const int top = centre - static_cast<int>(std::lround(peaks.high[c] * scale));
        const int bottom = centre - static_cast<int>(std::lround(peaks.low[c] * scale));
        fillBox(cr, l.gridLeft + c, top, 1, bottom - top + 1, mapWaveColour);
    }
    text(cr, margin + 4, centre + 5, textSize, dimTextColour, "mixdown");
}

// The font as a cairo face that owns its FreeType face; null with `error` set when it fails.
cairo_font_face_t* loadFont(const std::string& path, FT_Library library, std::string& error) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        error = "not a font FreeType reads";
        return nullptr;
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    static const cairo_user_data_key_t ownsFace{};
    if (cairo_font_face_set_user_data(font, &ownsFace, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        FT_Done_Face(face);
        error = "cannot be used as a font";
        return nullptr;
    }
    return font;
}

// A folder relative to the program's own place.
std::string besideProgram(const char* relative) {
    std::error_code failure;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    return (program.parent_path() / relative).lexically_normal().string();
}

// The installed assets, then the build's working folder when the tool runs from its build tree.
std::string findFont(const std::string& songPath) {
    FoundIn where = foundNowhere;
    std::string path = findBesideSong(songPath.c_str(), mapFontFile, where);
    if (!path.empty()) return path;
    for (const char* folder : {GARNOVE_TOOL_TO_ASSETS, GARNOVE_TOOL_TO_RUN}) {
        const std::string font = besideProgram(folder) + "/" + mapFontFile;
        std::error_code failure;
        if (std::filesystem::is_regular_file(font, failure)) return font;
    }
    return "";
}

bool drawMap(cairo_t* cr, cairo_font_face_t* font, const MapLayout& l, RenderRange range,
             const std::vector<int>& tracks, const std::string& title) {
    Peaks peaks;
    if (!playPeaks(range, l, peaks)) return false;
    cairo_set_font_face(cr, font);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); // boxes on whole pixels, edges sharp
    fillBox(cr, 0, 0, l.width, l.height, mapBackgroundColour);
    drawTitle(cr, title, range);
    drawRuler(cr, l, range, static_cast<int>(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) drawLane(cr, l, range, tracks[i], static_cast<int>(i));
    drawWave(cr, l, peaks);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

} // namespace

int runMap(const Arguments& args) {
    if (int status = checkBoundedRange(args, "map", mapUsage); status != exitDone) return status;
    const std::string& songPath = args.positional[0];
    const std::string& out = args.positional[1];
    const std::string fontPath = findFont(songPath);
    if (fontPath.empty())
        return fileError(mapFontFile, "not found beside the song, in the current folder, in " +
                                          printableText(besideProgram(GARNOVE_TOOL_TO_ASSETS)) + " or in " +
                                          printableText(besideProgram(GARNOVE_TOOL_TO_RUN)));
    RenderRange range{};
    if (int status = loadForRange(args, range); status != exitDone) return status;
    if (isRenderInput(out.c_str())) return fileError(out, "is a file the map is drawn from; it is not written over");
    std::vector<int> tracks;
    for (int t = 0; t <= drumTrack; ++t)
        if (trackSoundsIn(t, range)) tracks.push_back(t);
    const MapLayout layout = mapLayout(static_cast<int>(tracks.size()), range.measures);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fileError(fontPath, "FreeType cannot start");
    std::string error;
    cairo_font_face_t* font = loadFont(fontPath, library, error);
    if (font == nullptr) {
        FT_Done_FreeType(library);
        return fileError(fontPath, error);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
    cairo_t* cr = cairo_create(surface);
    const bool drawn =
        drawMap(cr, font, layout, range, tracks, printableText(std::filesystem::path(songPath).filename().string()));
    cairo_destroy(cr);
    bool written = false;
    if (!drawn) {
        error = "the picture could not be drawn";
    } else {
        written = writeOutputFile(
            out.c_str(),
            [&](const std::string& name, std::string& failure) {
                const cairo_status_t status = cairo_surface_write_to_png(surface, name.c_str());
                if (status == CAIRO_STATUS_SUCCESS) return true;
                failure = std::string("cannot be written: ") + cairo_status_to_string(status);
                return false;
            },
            error);
    }
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    // cairo keeps fonts in caches of its own; they go before the FreeType library they use.
    cairo_debug_reset_static_data();
    FT_Done_FreeType(library);
    return written ? exitDone : fileError(out, error);
}
