// The process entry. SDL 1.2 does not rename main on this platform, so this calls SDL_main,
// whose result is the exit status.
#include "app/mainLoop.h"

int main(int argc, char* argv[]) { return SDL_main(argc, argv); }
