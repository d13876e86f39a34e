// Opening the audio device: paused with the driver the harness picks, the line and exit status
// when it cannot be opened, and a device that stops behind the program's back, opened again.
#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>

#include "audio/device.h"
#include "audio/playback.h"

TEST(Device, OpensPausedWithTheHarnessDriver) {
    openAudio();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    SDL_CloseAudio();
    SDL_Quit();
}

TEST(Device, AFailureToOpenPrintsTheLineAndExitsWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("SDL_AUDIODRIVER", "noSuchDriver", 1);
    EXPECT_EXIT(openAudio(), testing::ExitedWithCode(1), "^AudioMixer, Unable to open audio: .+\n$");
}

// A paused device waits and is no loss; one that SDL reports stopped is lost, said once, and
// opened again (unpaused) on the first look 2 s after the loss, not before.
TEST(Device, AStoppedDeviceIsLostOnceAndOpenedAgainAfterTwoSeconds) {
    EXPECT_EQ(watchAudioDevice(0), DeviceChange::none) << "watched before it was opened";
    openAudio();
    EXPECT_EQ(watchAudioDevice(100), DeviceChange::none) << "a paused device counts as lost";
    SDL_PauseAudio(0);
    EXPECT_EQ(watchAudioDevice(200), DeviceChange::none);
    SDL_CloseAudio(); // as SDL's thread ending on a lost stream leaves it: stopped
    ASSERT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
    testing::internal::CaptureStderr();
    EXPECT_EQ(watchAudioDevice(1000), DeviceChange::lost);
    EXPECT_TRUE(audioDeviceLost());
    EXPECT_EQ(watchAudioDevice(1020), DeviceChange::none);
    EXPECT_EQ(watchAudioDevice(2999), DeviceChange::none) << "opened again before 2 s";
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("AudioMixer, sound device lost: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
    EXPECT_EQ(watchAudioDevice(3000), DeviceChange::back);
    EXPECT_FALSE(audioDeviceLost());
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    EXPECT_EQ(watchAudioDevice(3020), DeviceChange::none);
    SDL_CloseAudio();
    SDL_Quit();
}
