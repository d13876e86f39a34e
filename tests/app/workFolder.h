// Test helpers: a temporary working folder holding what the program reads at start-up (the font
// from the build's run folder and a drum sample written here), and a WAV writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Writes a 44100 Hz, 16-bit, stereo PCM WAV holding `data` as its audio bytes.
inline void writeWav(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    auto u32 = [](std::ofstream& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [](std::ofstream& out, uint16_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    u32(out, 36 + static_cast<uint32_t>(data.size()));
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);          // PCM
    u16(out, 2);          // channels
    u32(out, 44100);      // frames per second
    u32(out, 44100 * 4);  // bytes per second
    u16(out, 4);          // bytes per frame
    u16(out, 16);         // bits per sample
    out.write("data", 4);
    u32(out, static_cast<uint32_t>(data.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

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
    std::string pattern = (std::filesystem::temp_directory_path() / "garnove-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path folder = pattern;
    if (withFont) {
        std::filesystem::copy_file(std::filesystem::path(GARNOVE_RUN_DIR) / "fixedsys.ttf",
                                   folder / "fixedsys.ttf");
    }
    if (withDrum) writeWav(folder / "drum_sample.wav", drumFixture());
    return folder;
}
