// A look at a WAV file's chunk headers before SDL's loader is given the file. That loader
// allocates every chunk it reads at the size the chunk's header claims, reads past the end of
// a file without noticing, and takes a whole file into memory however long it plays.
#pragma once

#include <cstdint>
#include <cstdio>

struct WavScan {
    // SDL's loader can be given the file: a RIFF WAVE file whose chunks, walked as that loader
    // walks them, all fit inside the file up to and including the audio data; whose format
    // chunk names one that the loader decodes (8- or 16-bit PCM, MS or IMA ADPCM of one or two
    // channels with a block layout that agrees with itself) with a frame size its length
    // rounding handles and a usable rate; and whose audio, counted from the data chunk's size,
    // stays within maxWavFrames in the device format.
    bool sdlMayLoad;
    // For an ADPCM file, the frames its "fact" chunk gives and the frames of one block (0 when
    // unknown). The encoder pads the last block, and both readers decode the padding as
    // further frames.
    uint32_t factFrames;
    uint32_t blockFrames;
    // For a file SDL's loader may be given: its rate, channels and frames (from the data chunk's
    // size), what the load would decode. 0 otherwise.
    uint32_t rate;
    uint32_t channels;
    uint64_t frames;
};

// `decoded` frames of ADPCM cut to the "fact" count, when that count only drops the padding of
// the last block. Some writers store a count that is far off (half the frames, for stereo);
// it is then ignored. Any thread.
uint64_t cutToFact(const WavScan& scan, uint64_t decoded);

// Never fails: a file that cannot be read gives {false, 0, 0, 0, 0, 0}. Reads `file` by absolute
// positions, from its start. Any thread.
WavScan scanWav(std::FILE* file);
