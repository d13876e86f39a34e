// Test helpers: a temporary working folder holding what the program reads at start-up (the font
// from the build's run folder and a drum sample written here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/testFiles.h"

// A drum hit of 44100 bytes: 16-bit samples counting up, the same on both channels.
inline std::vector<uint8_t> drumFixture() {
    std::vector<uint8_t> data(44100);
    for (std::size_t frame = 0; frame < data.size() / 4; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            data[frame * 4 + channel * 2] = static_cast<uint8_t>(frame);
            data[frame * 4 + channel * 2 + 1] = static_cast<uint8_t>(frame >> 8);
        }
    }
    return data;
}

// Makes a fresh folder under the system's temporary folder with the font and the drum sample
// as asked.
inline std::filesystem::path makeWorkFolder(bool withFont, bool withDrum) {
    std::filesystem::path folder = makeScratchFolder("work");
    if (withFont) {
        std::filesystem::copy_file(std::filesystem::path(GARNOVE_RUN_DIR) / "fixedsys.ttf", folder / "fixedsys.ttf");
    }
    if (withDrum) writeWav(folder / "drum_sample.wav", drumFixture());
    return folder;
}
