// The real-time check of the callback: SDL's own audio thread (the disk driver writing to
// /dev/null with no delay, so the callback runs back to back) plays both modes through many
// measure ends while this thread changes the tempo, renders loops, edits tracks, loads songs
// and runs every transport command. What watches the callback is in realtimeCheck.h; a first
// test shows that the watch does see a callback that allocates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/songCommands.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/samples.h"
#include "song/songFile.h"
#include "tests/audio/audioFixture.h"
#include "tests/realtime/realtimeCheck.h"
#include "tests/testFiles.h"

#if !GARNOVE_RTSAN
static void (*watchedCallback)(void*, uint8_t*, int) = nullptr;

static void countedCallback(void* userdata, uint8_t* stream, int len) {
    insideCallback = true;
    watchedCallback(userdata, stream, len);
    insideCallback = false;
}
#endif

bool openWatchedDevice(void (*audioCallback)(void*, uint8_t*, int)) {
#if !GARNOVE_RTSAN
    watchedCallback = audioCallback;
    audioCallback = countedCallback;
#endif
    SDL_AudioSpec desired{.freq = 44100,
                          .format = AUDIO_S16LSB,
                          .channels = 2,
                          .silence = 0,
                          .samples = 8192,
                          .padding = 0,
                          .size = 0,
                          .callback = audioCallback,
                          .userdata = nullptr};
    SDL_AudioSpec obtained{};
    return SDL_OpenAudio(&desired, &obtained) == 0;
}

bool openProgramDevice() {
#if GARNOVE_RTSAN
    openAudio(); // exits on failure
    return true;
#else
    return openWatchedDevice(callback);
#endif
}

// A callback that breaks the rule, held to the same mark as the real one (the compile-time
// check of the mark is told to let it pass).
static void* volatile heapSink;
#if defined(__clang__)
#if __has_warning("-Wfunction-effects")
#define GARNOVE_FUNCTION_EFFECTS_CHECKED 1
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
#endif
static void allocatingCallback(void*, uint8_t*, int) GARNOVE_NONBLOCKING {
    heapSink = std::malloc(64);
    std::free(heapSink);
}
#ifdef GARNOVE_FUNCTION_EFFECTS_CHECKED
#pragma clang diagnostic pop
#endif

static void playFor(void (*audioCallback)(void*, uint8_t*, int), int milliseconds) {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_TRUE(openWatchedDevice(audioCallback)) << SDL_GetError();
    SDL_PauseAudio(0);
    SDL_Delay(milliseconds);
    SDL_CloseAudio();
    SDL_Quit();
}

TEST(RealtimeCheck, SeesAnAllocationOnTheAudioThread) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
#if GARNOVE_RTSAN
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(playFor(allocatingCallback, 2000), "RealtimeSanitizer: unsafe-library-call");
#else
    callbackHeapCalls.store(0);
    playFor(allocatingCallback, 300);
    EXPECT_GE(callbackHeapCalls.load(), 2u) << "a malloc and a free in every call";
#endif
}

// Measure ends played so far: `measure` advances at every one, in both modes, and no command
// resets it.
static uint32_t measureEnds() { return static_cast<uint32_t>(measure.load()); }

// Edits while the audio thread plays `count` more measure ends; false when that takes more
// than a generous 20 s.
template <class Edit> static bool playMeasures(uint32_t count, Edit edit) {
    const uint32_t from = measureEnds();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (measureEnds() - from < count) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        edit();
    }
    return true;
}

namespace {
// The main thread's side: every edit that leaves the mode and the transport as they are.
struct Editor {
    std::mt19937 rng{2025};
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    void edit() {
        const int track = pick(41);
        const int choice = pick(14);
        if (stressEdit(
                choice, track, [this](int n) { return pick(n); }, rng))
            return;
        switch (choice) {
        case 10: snapshotPatternColumn(stepUnder(6 + pick(64), static_cast<uint32_t>(pick(1100)))); break;
        case 11: loadSongFrom("realtime"); break;
        default: SDL_Delay(1); break;
        }
    }
    void edits(int count) {
        for (int i = 0; i < count; ++i) edit();
    }
    void transportCommand() {
        const int column = pick(70);
        const uint32_t step = static_cast<uint32_t>(pick(1100));
        switch (pick(5)) {
        case 0: startStopSequencer(); break;
        case 1: playFromCursorOrHalt(stepUnder(column, step)); break;
        case 2: toggleMode(); break;
        case 3: loadPatternColumn(stepUnder(column, step)); break;
        default: snapshotPatternColumn(stepUnder(column, step)); break;
        }
    }
};
} // namespace

TEST(RealtimeCheck, CallbackThroughBothModesTempoChangesRendersAndTransport) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    const std::string folder = makeScratchFolder("realtime").string();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Slot data longer than any slice, about one slice at tempo 120 and shorter than a slice;
    // the last slot stays empty. A drum hit shorter than the hit at slow tempos.
    static const uint32_t slotBytes[] = {2000000, 180000, 10000};
    std::vector<uint8_t> slots[3];
    for (int s = 0; s < 3; ++s) {
        slots[s] = rampBytes(slotBytes[s], 100 * s);
        putInSlot(s, slots[s]);
    }
    std::vector<uint8_t> drum = rampBytes(30000, 7);
    drumSample = drum.data();
    drumSampleLen = static_cast<uint32_t>(drum.size());

    // As start-up does it: the device runs before any loop exists.
    ASSERT_TRUE(openProgramDevice()) << SDL_GetError();
    applyTrackDefaults();
    SDL_PauseAudio(0);
    seqMode.store(true);
    keepEveryTrackBusy();
    song.tempo = 240;
    changeTempo(song.tempo);
    saveSongAs("realtime"); // what the song loads below read back
    ASSERT_STREQ(currentFile, "realtime.lll");
    measure.store(5);

    Editor editor;
    auto edit = [&] { editor.edit(); };
    const int tempos[] = {999, 480, 241, 120, 60, 15};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        changeTempo(tempos[round % 6]);
        // Every other round a timeline places the measures, a little off the loops' tempo and
        // with a drifting clock, so the callback also moves onto it and runs measures on.
        SDL_LockAudio();
        measureClock.on = round % 2 == 1;
        measureClock.timeline = {tempos[round % 6] * 0.999, 0.5, 1000, 44100 * 1.0002};
        SDL_UnlockAudio();
        // Performance mode: every track that is on mixes straight into the stream.
        loadPatternColumn(stepUnder(6 + round, static_cast<uint32_t>(round)));
        ASSERT_TRUE(playMeasures(12, edit)) << "performance mode did not play";
        ASSERT_FALSE(seqMode.load());
        // Sequencer mode from a step near the pattern's end: a premix at every measure end,
        // across step 1023 into the steps beyond it.
        playFromCursorOrHalt(stepUnder(6, 1018 + static_cast<uint32_t>(round)));
        ASSERT_TRUE(playMeasures(12, edit)) << "the sequencer did not play";
        ASSERT_TRUE(playing.load());
        // Transport commands in any order between the edits, as fast as they come.
        for (int i = 0; i < 60; ++i) {
            editor.transportCommand();
            editor.edits(2);
        }
    }
    // A tempo change while loopPos lies past the end of the new, shorter measure.
    changeTempo(15);
    loadPatternColumn(std::nullopt);
    SDL_Delay(50);
    changeTempo(999);
    EXPECT_TRUE(playMeasures(3, [] { SDL_Delay(1); }));

#if !GARNOVE_RTSAN
    EXPECT_EQ(callbackHeapCalls.load(), 0u) << "heap calls on the audio thread inside the callback";
#endif
    SDL_CloseAudio();
    SDL_Quit();
    std::filesystem::remove_all(folder);
}
