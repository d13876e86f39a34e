// The WAV header of the device format.
#include "song/wavWrite.h"

#include <cstring>

#include "song/deviceFormat.h"

// The RIFF size, audio plus 36, is the larger of the two size fields, so it sets the limit:
// 4294967259 bytes.
bool fitsWavFile(uint64_t audioBytes) { return audioBytes + wavHeaderBytes - 8 <= UINT32_MAX; }

static void putLe(uint8_t* at, uint32_t value, int bytes) {
    // Shifting gives low byte first on any host: 44100 (0xAC44) becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void wavHeader(uint8_t (&header)[wavHeaderBytes], uint32_t audioBytes) {
    std::memcpy(header, "RIFF", 4);
    // This 32-bit sum wraps silently for audio that fitsWavFile refuses.
    putLe(header + 4, wavHeaderBytes - 8 + audioBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4); // format chunk bytes
    putLe(header + 20, 1, 2);  // PCM
    putLe(header + 22, deviceChannels, 2);
    putLe(header + 24, deviceRate, 4); // frames per second
    putLe(header + 28, deviceBytesPerSecond, 4);
    putLe(header + 32, deviceFrameBytes, 2);
    putLe(header + 34, 16, 2); // bits per sample
    std::memcpy(header + 36, "data", 4);
    // Counts the audio alone: with none, 0 here but 36 at offset 4.
    putLe(header + 40, audioBytes, 4);
}
