// Shared by the tests: a scratch folder of their own under the system's temporary folder, and
// WAV files in the device format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "song/wavWrite.h"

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

// The bytes of the file at `path`; none when it cannot be read.
inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a 44100 Hz, 16-bit, stereo PCM WAV file holding `data` as its audio bytes, behind the
// header the song tool and the generators write.
inline void writeWav(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    uint8_t header[wavHeaderBytes];
    wavHeader(header, static_cast<uint32_t>(data.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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

// A PCM WAV file of `frames` frames of silence at `rate` with `channels` channels of `bits`
// bits, the audio a hole in the file: a long sample, quick to write, slow to convert.
inline void writeSilentWav(const std::filesystem::path& path, uint32_t rate, uint32_t channels, uint32_t bits,
                           uint32_t frames) {
    const uint32_t frameBytes = channels * bits / 8, bytes = frameBytes * frames;
    const uint32_t fields[] = {0x46464952,
                               36 + bytes,
                               0x45564157,
                               0x20746d66,
                               16,
                               1 | channels << 16,
                               rate,
                               rate * frameBytes,
                               frameBytes | bits << 16,
                               0x61746164,
                               bytes};
    char head[4 * std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i)
        for (int b = 0; b < 4; ++b) head[4 * i + b] = static_cast<char>(fields[i] >> (8 * b));
    std::ofstream(path, std::ios::binary).write(head, sizeof head);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(sizeof head) + off_t{bytes}), 0) << path;
}
