// The loop memory: loops stay exact across a tempo walk to 15 and back, what the music no longer
// needs is given back at rest (and the loops that play are untouched by it), and a tempo whose
// loops do not fit leaves everything as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/loopMemory.h"
#include "audio/loops.h"
#include "audio/renderWorkers.h"
#include "audio/tempo.h"
#include "tests/audio/loopMemoryCheck.h"

// Waits, up to a generous bound, for the keeper to give back what no loop needs.
static bool restsWithin(std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!loopMemoryAtRest()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The loops of 41 tracks at `tempo`, once, with the allowance for page rounding.
static std::size_t restBound(int tempo) { return static_cast<std::size_t>(1.15 * 41 * loopLengthForTempo(tempo)); }

TEST(LoopMemory, AWalkTo15AndBackKeepsEveryLoopExactAndGivesTheMemoryBack) {
    setLoopMemoryRestDelay(50);
    LoopMemorySong music;
    music.load();
    ASSERT_TRUE(changeTempo(120));
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));

    // Every step, as a held key takes them; the loops checked at a spread of tempos, and
    // edits on the way, which move their tracks between the banks.
    const int checkedDown[] = {119, 100, 64, 33, 21, 16, 15};
    const int checkedUp[] = {16, 22, 60, 119, 120};
    auto checkAt = [&](int tempo, const int* checked, int count) {
        for (int i = 0; i < count; ++i)
            if (checked[i] == tempo) {
                incLoop(tempo % 40, 4);
                incLength((tempo + 7) % 40);
                EXPECT_EQ(music.loopsDifferFromModel(tempo), "");
            }
    };
    for (int tempo = 119; tempo >= 15; --tempo) {
        ASSERT_TRUE(changeTempo(tempo));
        checkAt(tempo, checkedDown, 7);
    }
    // At rest at 15 the memory holds one loop a track, and the loops are intact.
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(15));
    EXPECT_EQ(music.loopsDifferFromModel(15), "");
    for (int tempo = 16; tempo <= 120; ++tempo) {
        ASSERT_TRUE(changeTempo(tempo));
        checkAt(tempo, checkedUp, 5);
    }
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
    // An edit at rest, and a jump straight to 15 and back: still exact.
    incLoop(3, 20);
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
    ASSERT_TRUE(changeTempo(15));
    EXPECT_EQ(music.loopsDifferFromModel(15), "");
    ASSERT_TRUE(changeTempo(120));
    ASSERT_TRUE(restsWithin(std::chrono::seconds(10)));
    EXPECT_LE(loopMemoryResident(), restBound(120));
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
}

// A jump from 120 to 15 as the tempo keys and a song load make it: the renders run beside the
// main thread, the old loops whole until the new ones are published, and what comes meanwhile
// (a tempo key, an edit) comes after the jump, in order.
TEST(LoopMemory, AJumpTo15RendersBesideTheMainThreadAndWhatComesMeanwhileFollowsIt) {
    LoopMemorySong music;
    music.load();
    ASSERT_TRUE(changeTempo(120));
    // Each change is begun with the workers held, so that it is still running when looked at.
    const auto startHeld = [](int tempo, const Song* record) {
        if (!holdRenderWorkers(true)) return false;
        const bool started = startTempoChange(tempo, 0, record);
        const bool pending = tempoChangePending();
        holdRenderWorkers(false);
        return started && pending;
    };
    if (!holdRenderWorkers(false)) GTEST_SKIP() << "no render workers on a machine of one core";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(startHeld(15, nullptr));
        EXPECT_TRUE(trackOn(drumTrack)) << "the record is not the new tempo's at once";
        EXPECT_EQ(music.loopsDifferFromModel(120), "") << "the old loops changed under the renders";
        switch (round) {
        case 0: // a wait for it
            EXPECT_TRUE(finishTempoChange(-1));
            EXPECT_EQ(music.loopsDifferFromModel(15), "");
            ASSERT_TRUE(changeTempo(120));
            break;
        case 1: // the next tempo key: the jump is published first
            ASSERT_TRUE(startHeld(16, nullptr));
            EXPECT_EQ(loopLength, loopLengthForTempo(15));
            finishTempoChange(-1);
            EXPECT_EQ(music.loopsDifferFromModel(16), "");
            ASSERT_TRUE(changeTempo(120));
            break;
        case 2: // an edit: made on the loops at 15
            incLoop(5, 20);
            incLength(9);
            EXPECT_FALSE(tempoChangePending());
            EXPECT_EQ(music.loopsDifferFromModel(15), "");
            break;
        }
    }

    // A song load's jump: its record goes in with its loops, not before.
    ASSERT_TRUE(changeTempo(120));
    const Song before = song;
    static Song loaded;
    loaded = song;
    loaded.tempo = 15;
    for (int t = 0; t < sampleTrackCount; ++t) loaded.tracks[t].length = 1 << (t % 4);
    loaded.tracks[drumTrack].on = 0;
    ASSERT_TRUE(startHeld(15, &loaded));
    EXPECT_EQ(std::memcmp(&song, &before, songBytes), 0) << "the record went in before its loops";
    EXPECT_EQ(music.loopsDifferFromModel(120), "");
    ASSERT_TRUE(finishTempoChange(-1));
    loaded.tracks[drumTrack].on = 1; // switched on with the loops, as every tempo change does
    EXPECT_EQ(std::memcmp(&song, &loaded, songBytes), 0);
    EXPECT_EQ(music.loopsDifferFromModel(15), "");
}

// The process's mapped address space, from /proc/self/status.
static std::size_t mappedBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    unsigned long kb = 0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmSize: %lu kB", &kb) == 1) break;
    if (status != nullptr) std::fclose(status);
    return static_cast<std::size_t>(kb) * 1024;
}

// With little address space the memory holds shorter loops only: a tempo change towards
// longer ones is refused and leaves every loop, offset and the loop length as they were.
TEST(LoopMemory, ATempoWhoseLoopsDoNotFitLeavesEverythingAsItWas) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory and an address-space limit do not go together";
#endif
#endif
    LoopMemorySong music;
    music.load();
    // Room beside what the process maps for some 400 MB: loops at 120 fit, those at 15 do not.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &was), 0);
    rlimit tight = was;
    tight.rlim_cur = mappedBytes() + (std::size_t{400} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const bool at120 = changeTempo(120);
    int refused = 0;
    for (int tempo = 119; tempo >= minTempo && refused == 0; --tempo) {
        const uint32_t lengthBefore = loopLength;
        uint8_t* loopsBefore[trackCount];
        uint32_t offsetsBefore[trackCount];
        for (int t = 0; t < trackCount; ++t) loopsBefore[t] = loop[t], offsetsBefore[t] = song.tracks[t].offset;
        if (changeTempo(tempo)) continue;
        refused = tempo;
        EXPECT_EQ(loopLength, lengthBefore);
        for (int t = 0; t < trackCount; ++t) {
            EXPECT_EQ(loop[t], loopsBefore[t]) << "track " << t;
            EXPECT_EQ(song.tracks[t].offset, offsetsBefore[t]) << "track " << t;
        }
    }
    const bool toFifteen = changeTempo(minTempo);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &was), 0); // the model below needs memory of its own
    EXPECT_TRUE(at120);
    EXPECT_GT(refused, minTempo) << "tempo 15 fitted";
    EXPECT_LT(refused, 119);
    EXPECT_FALSE(toFifteen);
    EXPECT_LT(loopCapacity(), loopLengthForTempo(refused));
    EXPECT_GE(loopCapacity(), loopLengthForTempo(refused + 1));
    // The loops of the last tempo that fitted play on, exact; edits still work there.
    EXPECT_EQ(music.loopsDifferFromModel(refused + 1), "");
    incLoop(5, 20);
    EXPECT_EQ(music.loopsDifferFromModel(refused + 1), "");
}

// A process forked while the keeper works (the song tool's stem workers fork so) renders loops of
// its own: the keeper's mutex, copied as the fork found it, must not leave the child waiting.
TEST(LoopMemory, AForkWhileTheKeeperWorksLeavesTheChildFreeToRender) {
    setLoopMemoryRestDelay(0); // the keeper gives back after every change: busy all along
    LoopMemorySong music;
    music.load();
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(changeTempo(round % 2 == 0 ? 60 : 120));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(changeTempo(90) && changeTempo(100) ? 0 : 1);
        int status = 0;
        pid_t ended = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "round " << round << ": the forked child never finished its tempo changes";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    setLoopMemoryRestDelay(2000);
}
