// A stand-in for a sound card that plays only 22050 Hz unsigned 8-bit mono, preloaded into the
// program: where the program asks for the granted format, it is granted that one, as SDL grants
// what the hardware has; where it does not ask, SDL's promise holds and the callback gets the
// format it asked for.
#include <dlfcn.h>

#include <SDL.h>

extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    using OpenAudio = int (*)(SDL_AudioSpec*, SDL_AudioSpec*);
    auto real = reinterpret_cast<OpenAudio>(dlsym(RTLD_NEXT, "SDL_OpenAudio"));
    if (!real) return -1;
    if (!obtained) return real(desired, nullptr);
    SDL_AudioSpec card = *desired;
    card.freq = 22050;
    card.format = AUDIO_U8;
    card.channels = 1;
    return real(&card, obtained);
}
