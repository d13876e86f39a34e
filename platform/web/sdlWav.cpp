// SDL's stream over a C file and its WAV loader, which the browser's SDL lacks (its streams are
// handles of its own, for its JavaScript loaders). The stream is a real one; the WAV loader
// reads nothing, so every WAV file goes through the libsndfile path of song/wavLoad.cpp, which
// reads all the formats SDL's does. Main thread only.
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

namespace {
struct FileStream {
    SDL_RWops ops; // first, so that the stream's address is the record's
    std::FILE* file;
    bool autoclose;
};

FileStream* of(SDL_RWops* ops) { return reinterpret_cast<FileStream*>(ops); }

long seekFile(SDL_RWops* ops, long offset, int whence) {
    if (std::fseek(of(ops)->file, offset, whence) != 0) return -1;
    return std::ftell(of(ops)->file);
}
size_t readFile(SDL_RWops* ops, void* to, size_t size, size_t count) {
    return std::fread(to, size, count, of(ops)->file);
}
size_t writeFile(SDL_RWops* ops, const void* from, size_t size, size_t count) {
    return std::fwrite(from, size, count, of(ops)->file);
}
int closeFile(SDL_RWops* ops) {
    int status = of(ops)->autoclose ? std::fclose(of(ops)->file) : 0;
    std::free(of(ops));
    return status;
}
} // namespace

extern "C" {

SDL_RWops* SDL_RWFromFP(void* fp, SDL_bool autoclose) {
    if (fp == nullptr) return nullptr;
    auto* stream = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
    if (stream == nullptr) return nullptr;
    stream->ops.seek = seekFile;
    stream->ops.read = readFile;
    stream->ops.write = writeFile;
    stream->ops.close = closeFile;
    stream->file = static_cast<std::FILE*>(fp);
    stream->autoclose = autoclose != SDL_FALSE;
    return &stream->ops;
}

SDL_AudioSpec* SDL_LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec*, Uint8** audio_buf, Uint32* audio_len) {
    if (src != nullptr && freesrc != 0) SDL_RWclose(src);
    if (audio_buf != nullptr) *audio_buf = nullptr;
    if (audio_len != nullptr) *audio_len = 0;
    SDL_SetError("SDL reads no WAV files in the browser");
    return nullptr;
}

void SDL_FreeWAV(Uint8* audio_buf) { SDL_free(audio_buf); }

} // extern "C"
