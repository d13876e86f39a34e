// The SDL_ttf calls the program makes, for the browser build: there SDL_ttf is a canvas stand-in
// that never reads the font file, so these take its place over FreeType. Main thread only.
#include <cstdio>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/web/freetypeText.h"

// SDL_ttf's font handle is opaque; here it is FreeType's font.
struct _TTF_Font {
    FreetypeFont* font;
};

extern "C" {

int TTF_Init() { return freetypeInit() ? 0 : -1; }

void TTF_Quit() { freetypeQuit(); }

TTF_Font* TTF_OpenFontRW(SDL_RWops* src, int freesrc, int ptsize) {
    if (src == nullptr) return nullptr;
    std::vector<unsigned char> file;
    unsigned char block[65536];
    for (size_t n; (n = SDL_RWread(src, block, 1, sizeof block)) > 0;) file.insert(file.end(), block, block + n);
    if (freesrc != 0) SDL_RWclose(src);
    FreetypeFont* opened = freetypeOpen(std::move(file), ptsize);
    if (opened == nullptr) return nullptr;
    return new _TTF_Font{opened};
}

TTF_Font* TTF_OpenFont(const char* file, int ptsize) {
    std::FILE* f = std::fopen(file, "rb");
    if (f == nullptr) {
        SDL_SetError("Couldn't open %s", file);
        return nullptr;
    }
    return TTF_OpenFontRW(SDL_RWFromFP(f, SDL_TRUE), 1, ptsize);
}

void TTF_CloseFont(TTF_Font* font) {
    if (font == nullptr) return;
    freetypeClose(font->font);
    delete font;
}

int TTF_FontHeight(const TTF_Font* font) { return freetypeHeight(font->font); }

int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h) {
    return freetypeSize(font->font, text, w, h) ? 0 : -1;
}

SDL_Surface* TTF_RenderText_Shaded(TTF_Font* font, const char* text, SDL_Color fg, SDL_Color bg) {
    return freetypeRenderShaded(font->font, text, fg, bg);
}

} // extern "C"
