// SDL's WAV loader and its stream over a C file, which the browser's SDL lacks: here they read
// nothing, so every WAV file goes through the libsndfile path of song/wavLoad.cpp, which reads
// all the formats SDL's does.
#include <SDL.h>

extern "C" {

SDL_RWops* SDL_RWFromFP(void*, SDL_bool) {
    SDL_SetError("SDL reads no C files in the browser");
    return nullptr;
}

SDL_AudioSpec* SDL_LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec*, Uint8** audio_buf,
                              Uint32* audio_len) {
    if (src != nullptr && freesrc != 0) SDL_FreeRW(src);
    if (audio_buf != nullptr) *audio_buf = nullptr;
    if (audio_len != nullptr) *audio_len = 0;
    SDL_SetError("SDL reads no WAV files in the browser");
    return nullptr;
}

void SDL_FreeWAV(Uint8* audio_buf) { SDL_free(audio_buf); }

} // extern "C"
