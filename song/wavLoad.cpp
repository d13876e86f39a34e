// Reading WAV files. Placeholder: SDL's loader, bytes kept as they are, no conversion yet.
#include "song/wavLoad.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>

bool loadWavFile(const char* path, uint8_t** data, uint32_t* len) {
    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 bytes = 0;
    if (SDL_LoadWAV_RW(SDL_RWFromFile(path, "rb"), 1, &spec, &buffer, &bytes) == nullptr) return false;
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (copy == nullptr) {
        SDL_FreeWAV(buffer);
        return false;
    }
    std::memcpy(copy, buffer, bytes);
    SDL_FreeWAV(buffer);
    *data = copy;
    *len = bytes;
    return true;
}
