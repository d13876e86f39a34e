// Shared by the generator tests: WAV files read back through SDL's own loader, and files
// generated again into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>

#include "tests/testFiles.h"

struct LoadedWav {
    bool loaded = false;
    SDL_AudioSpec format{};
    std::vector<int16_t> samples; // interleaved left, right
    uint32_t bytes = 0;
};

inline LoadedWav loadWithSdl(const std::string& path) {
    LoadedWav wav;
    Uint8* data = nullptr;
    Uint32 len = 0;
    if (SDL_LoadWAV(path.c_str(), &wav.format, &data, &len) == nullptr) return wav;
    wav.loaded = true;
    wav.bytes = len;
    wav.samples.resize(len / 2);
    for (uint32_t i = 0; i + 1 < len; i += 2) wav.samples[i / 2] = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    SDL_FreeWAV(data);
    return wav;
}

// Runs a generator with a scratch folder; returns that folder (the caller removes it).
inline std::string runGenerator(const std::string& command, const std::string& argumentInFolder) {
    const std::string folder = makeScratchFolder("tool").string();
    if (folder.empty()) return "";
    std::string line = command + " " + folder + argumentInFolder;
    return std::system(line.c_str()) == 0 ? folder : "";
}

inline void expectDeviceFormat(const LoadedWav& wav, const std::string& name) {
    ASSERT_TRUE(wav.loaded) << name << ": " << SDL_GetError();
    EXPECT_EQ(wav.format.freq, 44100) << name;
    EXPECT_EQ(wav.format.format, AUDIO_S16LSB) << name;
    EXPECT_EQ(wav.format.channels, 2) << name;
}
