// Opening the audio device: paused with the driver the harness picks, and the line and exit
// status when it cannot be opened.
#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>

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
