// Writes the drum sample: one kick drum, 11025 frames (44100 bytes, the longest hit the drum
// channel takes), the kick itself silent from 22050 bytes on, the hit the drum channel takes
// below tempo 240. Usage: drumSample OUTPUT.wav
#include <cstdio>

#include "tools/synth.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drumSample OUTPUT.wav\n");
        return 2;
    }
    Mix mix = silentMix(11025);
    addKick(mix, 0, 0.75f);
    if (!writeWav(argv[1], toPcm(mix))) {
        std::fprintf(stderr, "drumSample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
