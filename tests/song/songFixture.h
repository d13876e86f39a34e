// Shared by the song tests: a scratch working folder, WAV and song files built byte by byte
// from their layouts, a headless screen for the prompt, and key presses for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include "audio/startState.h"
#include "audio/tempo.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/wavLoad.h"
#include "tests/testFiles.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Equal bytes, or where they first part: a song image is too long to print whole.
inline ::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
    auto at = [i](const Bytes& b) { return i < b.size() ? std::to_string(b[i]) : std::string("(end)"); };
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                         << "; first difference at byte " << i << ": " << at(got) << " instead of "
                                         << at(want);
}

inline void putLe32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// `frames` stereo frames that all hold `value`: rendered slices are easy to predict.
inline std::vector<int16_t> levelSamples(std::size_t frames, int16_t value) {
    return std::vector<int16_t>(2 * frames, value);
}

// The song file right after start-up, from the layout alone: tempo 120; every track sample 0,
// volume 128, length 4; the drum channel (track 40) on, its loop built; everything else zero.
inline Bytes freshSongImage() {
    Bytes image(45260, 0);
    putLe32(image, 400, 120);
    for (int n = 0; n < 42; ++n) {
        std::size_t track = 404 + 1048 * n;
        putLe32(image, track + 4, 128);
        putLe32(image, track + 20, 4);
    }
    putLe32(image, 42324 + 8, 1);
    image[42336] = 1;
    return image;
}

// The song, the drum sample and the loops as start-up leaves them (without the device).
inline void startUpSong() {
    ASSERT_TRUE(loadWavFile(GARNOVE_RUN_DIR "/drum_sample.wav", &drumSample, &drumSampleLen));
    resetToStartUp();
}

// Each test runs in a fresh folder of its own, removed afterwards.
class SongFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeScratchFolder("song").string();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        if (chdir("/") != 0) return;
        std::filesystem::remove_all(folder);
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string folder;
};

// The prompt needs a screen and the event queue: a headless video mode and the run folder's font.
inline void openHeadlessScreen() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
    ASSERT_NE(font, nullptr);
    screen = SDL_SetVideoMode(1000, 740, 16, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
}

inline SDL_Event keyPress(char c) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = static_cast<SDLKey>(static_cast<unsigned char>(c));
    return event;
}

// Queues one key press per character; '\r' is Return and '\x1b' Escape. The queue holds
// fewer than 128 events.
inline void pushKeys(const std::string& keys) {
    for (char c : keys) {
        SDL_Event event = keyPress(c);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
}

// Types more keys than the queue holds: a thread pushes each as soon as there is room, while
// the prompt takes them. Join it after the command has returned.
inline std::thread typeKeys(std::string keys) {
    return std::thread([keys] {
        for (char c : keys) {
            SDL_Event event = keyPress(c);
            while (SDL_PushEvent(&event) != 0) SDL_Delay(1);
        }
    });
}
