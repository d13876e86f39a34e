// Shared by the tests: a scratch folder of their own under the system's temporary folder, and
// WAV files in the device format written byte by byte from the format's layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A new, empty folder "garnove-<name>-XXXXXX" in the system's temporary folder; the caller
// removes it. Fails the test, returning an empty path, when none can be made.
inline std::filesystem::path makeScratchFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("garnove-" + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder " << pattern;
        return {};
    }
    return pattern;
}

// Writes a 44100 Hz, 16-bit, stereo PCM WAV file holding `data` as its audio bytes.
inline void writeWav(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file;
    const auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
    const auto le = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    tag("RIFF");
    le(36 + static_cast<uint32_t>(data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);          // PCM
    le(2, 2);          // channels
    le(44100, 4);      // frames per second
    le(44100 * 4, 4);  // bytes per second
    le(4, 2);          // bytes per frame
    le(16, 2);         // bits per sample
    tag("data");
    le(static_cast<uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// The same with the audio given as interleaved signed 16-bit samples.
inline void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> data(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        data[2 * i] = static_cast<uint8_t>(samples[i]);
        data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    writeWav(path, data);
}
