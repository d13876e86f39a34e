// Text cells and palette. A rendered text is kept, converted to the target's pixel format, and
// blitted again whenever the same text is drawn in the same colours: a redraw mostly repeats
// the texts of the one before, and rendering them is most of its cost.
#include "screen/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "song/regularFile.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;

// Entries 24..39 are the row rulers: 24 + (row parity) + 2 x slot + 8 x on.
const ColourPair palette[paletteSize] = {
    {0xFF0000, 0x00FF00}, //  0 status "measure"; every index outside 0..39
    {0x00FF00, 0x0000FF}, //  1
    {0x0000FF, 0xFF0000}, //  2 status "tempo"
    {0xFFFF00, 0xFF00FF}, //  3
    {0x00FFFF, 0xFFFF00}, //  4 "Drum Channel"
    {0xFF00FF, 0xFFFF00}, //  5
    {0x00FF00, 0xFF00FF}, //  6
    {0xFFFFFF, 0x000000}, //  7 header; blanking of the prompt row
    {0xFF0000, 0xFF00FF}, //  8
    {0x00FF00, 0xFFFF00}, //  9 status "Kick"
    {0x0000FF, 0xFFFF00}, // 10 prompt label
    {0xFFFF00, 0xFF00FF}, // 11 prompt field
    {0x00FFFF, 0x000000}, // 12
    {0xFF00FF, 0x00FF00}, // 13 status "file", playhead, typed prompt text
    {0x00FF00, 0x0000FF}, // 14
    {0xFFFFFF, 0xFF0000}, // 15 status "Seq" and "Mode"; the cursor
    {0x666666, 0xFFFFFF}, // 16
    {0x666666, 0x000000}, // 17
    {0x000000, 0xAAAAAA}, // 18
    {0x000000, 0xFFFFFF}, // 19
    {0xAAAAAA, 0x000000}, // 20
    {0xAAAAAA, 0x666666}, // 21
    {0xFFFFFF, 0x666666}, // 22
    {0xFFFFFF, 0xAAAAAA}, // 23
    {0xCCCCCC, 0x000000}, // 24 ruler: even row, slot 0, off
    {0x00CCCC, 0x000000}, // 25
    {0xCCCCCC, 0x440000}, // 26
    {0x00CCCC, 0x440000}, // 27
    {0xCCCCCC, 0x004400}, // 28
    {0x00CCCC, 0x004400}, // 29
    {0xCCCCCC, 0x000044}, // 30
    {0x00CCCC, 0x000044}, // 31
    {0xFFFFFF, 0x443333}, // 32 ruler: even row, slot 0, on
    {0x00FFFF, 0x443333}, // 33
    {0xFFFFFF, 0x660000}, // 34
    {0x00FFFF, 0x660000}, // 35
    {0xFFFFFF, 0x006600}, // 36
    {0x00FFFF, 0x006600}, // 37
    {0xFFFFFF, 0x000066}, // 38
    {0x00FFFF, 0x000066}, // 39
};

bool openFont() {
    // A regular file only, so that a FIFO in its place cannot hold start-up.
    const int fd = openRegularFile("fixedsys.ttf");
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        TTF_SetError("%s", errno == EINVAL ? "not a regular file" : std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    // The stream closes the file, and the font the stream, when either is done with it.
    SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
    if (stream == nullptr) {
        std::fclose(file);
        return false;
    }
    font = TTF_OpenFontRW(stream, 1, fontPointSize);
    return font != nullptr;
}

static SDL_Color toColor(uint32_t rgb) {
    SDL_Color c;
    c.r = static_cast<Uint8>(rgb >> 16);
    c.g = static_cast<Uint8>(rgb >> 8);
    c.b = static_cast<Uint8>(rgb);
    c.unused = 0;
    return c;
}

// A text that has been drawn, in the target format it was drawn in. Texts up to this length
// are kept (the row ruler is 121 characters); longer ones are rendered each time.
constexpr int keptTextBytes = 128;
struct KeptText {
    SDL_Surface* surface; // null: a free entry
    uint32_t hash;
    int colour;
    Uint8 bitsPerPixel;
    Uint32 rMask, gMask, bMask;
    char text[keptTextBytes];
};

// Open addressing; when three quarters are used (numbers that change, such as the measure, keep
// adding texts) every entry is dropped and the table fills again from the next redraw.
constexpr int keptTextSlots = 1024;
static KeptText kept[keptTextSlots];
static int keptCount = 0;
static TTF_Font* keptFont = nullptr; // the font the kept texts were rendered with

void forgetRenderedTexts() {
    for (KeptText& k : kept) {
        if (k.surface != nullptr) SDL_FreeSurface(k.surface);
        k.surface = nullptr;
    }
    keptCount = 0;
}

// The text's hash (with the colour) and its length, in one pass.
static uint32_t textHash(const char* text, int colour, std::size_t& length) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(colour);
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    length = i;
    return h;
}

static bool sameFormat(const KeptText& k, const SDL_PixelFormat* f) {
    return k.bitsPerPixel == f->BitsPerPixel && k.rMask == f->Rmask && k.gMask == f->Gmask && k.bMask == f->Bmask;
}

static SDL_Surface* renderText(const char* text, int colour) {
    return TTF_RenderText_Shaded(font, text, toColor(palette[colour].foreground), toColor(palette[colour].background));
}

// The kept rendering of `text` in `colour` for `target`'s format, made on first use; null when
// the text renders nothing or cannot be kept.
static SDL_Surface* keptRendering(SDL_Surface* target, const char* text, int colour) {
    if (target->format->palette != nullptr) return nullptr;
    std::size_t length = 0;
    const uint32_t hash = textHash(text, colour, length);
    if (length >= keptTextBytes) return nullptr;
    if (font != keptFont) {
        forgetRenderedTexts();
        keptFont = font;
    }
    int slot = static_cast<int>(hash % keptTextSlots);
    for (; kept[slot].surface != nullptr; slot = (slot + 1) % keptTextSlots) {
        const KeptText& k = kept[slot];
        if (k.hash == hash && k.colour == colour && sameFormat(k, target->format) &&
            std::memcmp(k.text, text, length + 1) == 0)
            return k.surface;
    }
    if (keptCount >= keptTextSlots * 3 / 4) {
        forgetRenderedTexts();
        slot = static_cast<int>(hash % keptTextSlots);
    }
    SDL_Surface* rendered = renderText(text, colour);
    if (rendered == nullptr) return nullptr;
    // The conversion maps the rendering's palette into the target format exactly as a blit of
    // the rendering itself does, so the kept pixels are the ones that blit would write.
    SDL_Surface* converted = SDL_ConvertSurface(rendered, target->format, SDL_SWSURFACE);
    SDL_FreeSurface(rendered);
    if (converted == nullptr) return nullptr;
    KeptText& k = kept[slot];
    k.surface = converted;
    k.hash = hash;
    k.colour = colour;
    k.bitsPerPixel = target->format->BitsPerPixel;
    k.rMask = target->format->Rmask;
    k.gMask = target->format->Gmask;
    k.bMask = target->format->Bmask;
    std::memcpy(k.text, text, length + 1);
    ++keptCount;
    return converted;
}

bool keepRenderedTexts = true;

// The frame record: every drawText call of a frame, as its target, colour, cell and text, so
// that a frame that would repeat the last one drawn can be told before it is drawn. Drawing the
// same calls over what they drew changes no pixel, since each pixel ends as its last text
// left it, provided nothing else drew in between.
constexpr std::size_t frameRecordBytes = 131072; // a full screen of marks takes some 50 KB
static char frameRecord[2][frameRecordBytes];    // [0] the frame being recorded, [1] the last drawn
static std::size_t frameRecordLen[2] = {0, 0};
static bool frameRecordFull = false;
static bool recordingFrame = false;
static bool lastFrameValid = false;

static void recordCall(SDL_Surface* target, const char* text, int colour, int column, int row) {
    const std::size_t length = std::strlen(text);
    const int head[3] = {colour, column, row};
    const std::size_t need = sizeof target + sizeof head + length + 1;
    if (frameRecordLen[0] + need > frameRecordBytes) {
        frameRecordFull = true;
        return;
    }
    char* at = frameRecord[0] + frameRecordLen[0];
    std::memcpy(at, &target, sizeof target);
    std::memcpy(at + sizeof target, head, sizeof head);
    std::memcpy(at + sizeof target + sizeof head, text, length + 1);
    frameRecordLen[0] += need;
}

void beginFrame() {
    recordingFrame = true;
    frameRecordLen[0] = 0;
    frameRecordFull = false;
}

bool frameRepeatsTheLast() {
    recordingFrame = false;
    return lastFrameValid && !frameRecordFull && frameRecordLen[0] == frameRecordLen[1] &&
           std::memcmp(frameRecord[0], frameRecord[1], frameRecordLen[0]) == 0;
}

bool drawRecordedFrame() {
    if (frameRecordFull) return false;
    for (std::size_t at = 0; at < frameRecordLen[0];) {
        SDL_Surface* target;
        int head[3];
        std::memcpy(&target, frameRecord[0] + at, sizeof target);
        std::memcpy(head, frameRecord[0] + at + sizeof target, sizeof head);
        const char* text = frameRecord[0] + at + sizeof target + sizeof head;
        drawText(target, text, head[0], head[1], head[2]);
        at += sizeof target + sizeof head + std::strlen(text) + 1;
    }
    std::memcpy(frameRecord[1], frameRecord[0], frameRecordLen[0]);
    frameRecordLen[1] = frameRecordLen[0];
    lastFrameValid = true;
    return true;
}

void forgetDrawnFrame() { lastFrameValid = false; }

// A kept rendering onto a target of its own format: the rows copied as they are, clipped to the
// target's clip rectangle, which is what SDL's blit does between equal formats, without its
// per-call set-up (a redraw makes hundreds of small blits).
static void copyKept(const SDL_Surface* from, SDL_Surface* target, int x, int y) {
    const SDL_Rect& clip = target->clip_rect;
    const int left = std::max<int>(x, clip.x), top = std::max<int>(y, clip.y);
    const int right = std::min<int>(x + from->w, clip.x + clip.w), bottom = std::min<int>(y + from->h, clip.y + clip.h);
    if (left >= right || top >= bottom) return;
    const int bytes = from->format->BytesPerPixel;
    const auto* src = static_cast<const uint8_t*>(from->pixels) + (top - y) * from->pitch + (left - x) * bytes;
    auto* dst = static_cast<uint8_t*>(target->pixels) + top * target->pitch + left * bytes;
    const auto rowBytes = static_cast<std::size_t>(right - left) * bytes;
    if (rowBytes == cellWidth * 2) { // one cell at 16 bits, the most common text: copied inline
        for (int row = top; row < bottom; ++row, src += from->pitch, dst += target->pitch)
            std::memcpy(dst, src, cellWidth * 2);
        return;
    }
    for (int row = top; row < bottom; ++row, src += from->pitch, dst += target->pitch) std::memcpy(dst, src, rowBytes);
}

void drawText(SDL_Surface* target, const char* text, int colour, int column, int row) {
    if (recordingFrame) {
        recordCall(target, text, colour, column, row);
        return;
    }
    // Any draw (the prompt's, or the frame's own replay) leaves a surface the last frame did
    // not; the replay sets it valid again when it is done.
    lastFrameValid = false;
    if (colour < 0 || colour >= paletteSize) colour = 0;
    if (font == nullptr || text[0] == '\0') return; // no font: the screen stays blank; "" renders nothing
    SDL_Rect at;
    at.x = static_cast<Sint16>(screenMargin + cellWidth * column);
    at.y = static_cast<Sint16>(screenMargin + cellHeight * row);
    at.w = 0;
    at.h = 0;
    if (keepRenderedTexts) {
        if (SDL_Surface* k = keptRendering(target, text, colour)) {
            if (SDL_MUSTLOCK(target) || target->pixels == nullptr) SDL_BlitSurface(k, nullptr, target, &at);
            else copyKept(k, target, at.x, at.y);
            return;
        }
    }
    SDL_Surface* rendered = renderText(text, colour);
    if (rendered == nullptr) return;
    SDL_BlitSurface(rendered, nullptr, target, &at);
    SDL_FreeSurface(rendered);
}
