// Shaded text over FreeType with SDL_ttf 2.0's metrics and glyph placement, so that the same
// font file gives the same pixels as the desktop's SDL_ttf. Glyphs are kept once loaded.
#include "platform/web/freetypeText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr int grayLevels = 256;

int floor26(FT_Pos x) { return static_cast<int>((x & -64) / 64); }
int ceil26(FT_Pos x) { return static_cast<int>(((x + 63) & -64) / 64); }

struct Glyph {
    bool loaded = false;
    FT_UInt index = 0;
    int minx = 0, maxx = 0, miny = 0, maxy = 0, yoffset = 0, advance = 0;
    int rows = 0, width = 0, pitch = 0;
    std::vector<unsigned char> pixels; // one coverage byte a pixel, `pitch` bytes a row
};

FT_Library library = nullptr;
// The failure's text goes where TTF_GetError, which is SDL_GetError, finds it.
void fail(const char* what) { SDL_SetError("%s", what); }

} // namespace

struct FreetypeFont {
    std::vector<unsigned char> file;
    FT_Face face = nullptr;
    int ascent = 0, descent = 0, height = 0;
    bool kerning = false;
    Glyph glyphs[256]; // by Latin-1 code
};

bool freetypeInit() {
    if (library != nullptr) return true;
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        fail("Couldn't init FreeType engine");
        return false;
    }
    return true;
}

void freetypeQuit() {
    if (library != nullptr) FT_Done_FreeType(library);
    library = nullptr;
}

FreetypeFont* freetypeOpen(std::vector<unsigned char> file, int pointSize) {
    if (library == nullptr) {
        fail("Library not initialized");
        return nullptr;
    }
    auto* font = new FreetypeFont;
    font->file = std::move(file); // FreeType reads it for as long as the face lives
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font->file.data(), static_cast<FT_Long>(font->file.size()), 0, &face) != 0) {
        delete font;
        fail("Couldn't open font");
        return nullptr;
    }
    // Only scalable fonts are taken: the program's font is one.
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, pointSize * 64, 0, 0) != 0) {
        FT_Done_Face(face);
        delete font;
        fail("Couldn't set font size");
        return nullptr;
    }
    font->face = face;
    FT_Fixed scale = face->size->metrics.y_scale;
    font->ascent = ceil26(FT_MulFix(face->ascender, scale));
    font->descent = ceil26(FT_MulFix(face->descender, scale));
    font->height = font->ascent - font->descent + 1; // the baseline row
    font->kerning = FT_HAS_KERNING(face);
    return font;
}

void freetypeClose(FreetypeFont* font) {
    if (font == nullptr) return;
    FT_Done_Face(font->face);
    delete font;
}

int freetypeHeight(const FreetypeFont* font) { return font->height; }

// Loads, measures and renders one glyph, once.
static const Glyph* glyphOf(FreetypeFont* font, unsigned char code) {
    Glyph& g = font->glyphs[code];
    if (g.loaded) return &g;
    FT_Face face = font->face;
    g.index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        fail("Couldn't find glyph");
        return nullptr;
    }
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    g.minx = floor26(m.horiBearingX);
    g.maxx = g.minx + ceil26(m.width);
    g.maxy = floor26(m.horiBearingY);
    g.miny = g.maxy - ceil26(m.height);
    g.yoffset = font->ascent - g.maxy;
    g.advance = ceil26(m.horiAdvance);

    const FT_Bitmap& src = face->glyph->bitmap;
    bool mono = src.pixel_mode == FT_PIXEL_MODE_MONO;
    g.rows = static_cast<int>(src.rows);
    g.width = static_cast<int>(src.width);
    g.pitch = mono ? src.pitch * 8 : src.pitch;
    g.pixels.assign(static_cast<size_t>(g.pitch) * g.rows, 0);
    for (int row = 0; row < g.rows; ++row) {
        const unsigned char* from = src.buffer + row * src.pitch;
        unsigned char* to = g.pixels.data() + row * g.pitch;
        if (mono) {
            // An embedded bitmap strike: each bit is full coverage or none.
            for (int x = 0; x < src.pitch * 8; ++x) to[x] = (from[x / 8] & (0x80 >> (x % 8))) ? grayLevels - 1 : 0;
        } else {
            std::memcpy(to, from, static_cast<size_t>(src.pitch));
        }
    }
    g.loaded = true;
    return &g;
}

static int kerningBetween(FreetypeFont* font, FT_UInt previous, FT_UInt next) {
    if (!font->kerning || previous == 0 || next == 0) return 0;
    FT_Vector delta;
    FT_Get_Kerning(font->face, previous, next, FT_KERNING_DEFAULT, &delta);
    return static_cast<int>(delta.x >> 6);
}

bool freetypeSize(FreetypeFont* font, const char* text, int* width, int* height) {
    int x = 0, minx = 0, maxx = 0, miny = 0;
    FT_UInt previous = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        const Glyph* g = glyphOf(font, static_cast<unsigned char>(*at));
        if (g == nullptr) return false;
        x += kerningBetween(font, previous, g->index);
        if (x + g->minx < minx) minx = x + g->minx;
        int right = x + (g->advance > g->maxx ? g->advance : g->maxx);
        if (right > maxx) maxx = right;
        x += g->advance;
        if (g->miny < miny) miny = g->miny;
        previous = g->index;
    }
    if (width != nullptr) *width = maxx - minx;
    if (height != nullptr) {
        *height = font->ascent - miny;
        if (*height < font->height) *height = font->height;
    }
    return true;
}

SDL_Surface* freetypeRenderShaded(FreetypeFont* font, const char* text, SDL_Color foreground, SDL_Color background) {
    int width = 0, height = 0;
    if (!freetypeSize(font, text, &width, &height) || width == 0) {
        fail("Text has zero width");
        return nullptr;
    }
    // Coverage first, as one byte a pixel; glyphs that overlap combine by OR.
    std::vector<unsigned char> coverage(static_cast<size_t>(width) * height, 0);
    int xstart = 0;
    FT_UInt previous = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        const Glyph* g = glyphOf(font, static_cast<unsigned char>(*at));
        if (g == nullptr) return nullptr;
        // A pixmap wider than the glyph's box is cut to the box.
        int columns = g->width;
        if (columns > g->maxx - g->minx) columns = g->maxx - g->minx;
        xstart += kerningBetween(font, previous, g->index);
        if (at == text && g->minx < 0) xstart -= g->minx;
        for (int row = 0; row < g->rows; ++row) {
            int y = row + g->yoffset;
            if (y < 0 || y >= height) continue;
            size_t first = static_cast<size_t>(y) * width + xstart + g->minx;
            const unsigned char* src = g->pixels.data() + row * g->pitch;
            for (int col = 0; col < columns && first + col < coverage.size(); ++col) coverage[first + col] |= src[col];
        }
        xstart += g->advance;
        previous = g->index;
    }

    // Red in the lowest byte, as a canvas holds it. There is no alpha channel, so a blit copies
    // the colours unblended; the top byte is still 255 for a canvas, which reads it as opacity.
    SDL_Surface* surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    if (surface == nullptr) return nullptr;
    // The shade of each coverage level, in the integer steps SDL_ttf's palette takes.
    Uint32 shade[grayLevels];
    int dr = foreground.r - background.r, dg = foreground.g - background.g, db = foreground.b - background.b;
    for (int i = 0; i < grayLevels; ++i) {
        Uint32 r = static_cast<Uint8>(background.r + i * dr / (grayLevels - 1));
        Uint32 g = static_cast<Uint8>(background.g + i * dg / (grayLevels - 1));
        Uint32 b = static_cast<Uint8>(background.b + i * db / (grayLevels - 1));
        shade[i] = r | g << 8 | b << 16 | 0xFF000000u;
    }
    SDL_LockSurface(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < width; ++x) row[x] = shade[coverage[static_cast<size_t>(y) * width + x]];
    }
    SDL_UnlockSurface(surface);
    return surface;
}
