// The loop memory in the real program: the demo after a held tempo key down to 15 and back
// sounds as the engine and the plain model say, and under an address-space limit the program
// starts, plays at 120, and tempo keys and song loads towards loops that do not fit stop as at
// a bound.
#include "tests/e2e/harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audio/loops.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/song.h"
#include "tests/e2e/reference.h"

// The tempo stored in a song file the program saved.
static int32_t savedTempo(const Bytes& file) {
    int32_t tempo = 0;
    if (file.size() == songBytes) std::memcpy(&tempo, file.data() + offsetof(Song, tempo), sizeof tempo);
    return tempo;
}

class LoopMemoryEndToEnd : public EndToEnd {
protected:
    // Saves the song as `name` through the prompt and reads the file back.
    Bytes saved(const std::string& name) {
        answerPrompt("s", name);
        // Long: the keys before it may be a hundred tempo changes at slow tempos, in a
        // sanitizer's build on a busy machine.
        waitForFileSize(name + ".lll", songBytes, 40);
        return readFile(path(name + ".lll"));
    }
    // `count` presses of `key`, handled one by one as the main loop takes them.
    void press(const std::string& key, int count) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
        for (int i = 0; i < count; ++i) argv.push_back(key);
        tool(argv);
    }
    // The recording from its first sounding buffer on against the engine's own from its first,
    // for at most `most` bytes; `length` becomes the bytes compared.
    void expectRecordingIsTheEngines(std::size_t& length, std::size_t most = SIZE_MAX) {
        Bytes recorded = recording();
        const std::size_t buffers = recorded.size() / deviceBufferBytes;
        Bytes expected = engineBuffers(buffers);
        const std::size_t recordedFirst = firstSoundingBuffer(recorded), expectedFirst = firstSoundingBuffer(expected);
        ASSERT_LT(recordedFirst, buffers) << "the recording is silent";
        ASSERT_GE(recordedFirst, expectedFirst);
        const std::size_t start = (recordedFirst - expectedFirst) * deviceBufferBytes;
        length = std::min(most, (buffers - (recordedFirst - expectedFirst)) * deviceBufferBytes);
        played.assign(recorded.begin() + static_cast<long>(start), recorded.end());
        EXPECT_EQ(firstDifference(played, expected, length), "") << "the recording is not the engine's sound";
    }
    Bytes played;
};

TEST_F(LoopMemoryEndToEnd, TheDemoSoundsAsTheEngineSaysAfterAHeldTempoKeyTo15AndBack) {
    Song demoSong;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demoSong));
    ASSERT_EQ(demoSong.tempo, 120);
    ASSERT_TRUE(startWithWindow());
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    // '-' held well past the 105 repeats that reach the bound at 15, then '=' pressed back up.
    tool({"xdotool", "keydown", "minus"});
    usleep(5000000);
    tool({"xdotool", "keyup", "minus"});
    press("minus", 120 - minTempo); // for a slow machine (a sanitizer's build): presses at 15 do nothing
    EXPECT_EQ(savedTempo(saved("low")), minTempo);
    press("equal", 120 - minTempo);
    const Bytes walked = saved("walked");
    ASSERT_EQ(savedTempo(walked), 120);
    keys({"space"});
    const std::size_t aMeasure = refMeasure(refLoopLength(120));
    waitForRecording(recordingSize() + 12 * aMeasure);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    // The engine in this process takes the same walk, one tempo at a time.
    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    for (int tempo = 119; tempo >= minTempo; --tempo) changeTempo(tempo);
    for (int tempo = minTempo + 1; tempo <= 120; ++tempo) changeTempo(tempo);
    song.tempo = 120;
    startAtStep(0);
    EXPECT_EQ(std::memcmp(walked.data(), &song, songBytes), 0) << "the program's walk left another song";
    std::size_t length = 0;
    ASSERT_NO_FATAL_FAILURE(expectRecordingIsTheEngines(length));
    // And by the plain model, from the files: the song as the program saved it after the walk.
    Song walkedSong;
    std::memcpy(&walkedSong, walked.data(), songBytes);
    Bytes slots[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        const std::string name(walkedSong.sampleNames[s], strnlen(walkedSong.sampleNames[s], nameBytes));
        if (!name.empty()) slots[s] = wavData(readFile(path(name)));
    }
    Bytes modelled = refSequencer(refTracks(walkedSong, slots, wavData(readFile(path("drum_sample.wav")))),
                                  refLoopLength(120), length);
    EXPECT_EQ(firstDifference(played, modelled, length), "") << "the recording is not the plain model's sound";
}

// The program's address space apart from the loop memory: its size less its largest mapping,
// which is the loop memory's reservation.
static std::size_t mappedBesideLoopMemory(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::size_t total = 0, largest = 0;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2) continue;
        total += to - from;
        largest = std::max<std::size_t>(largest, to - from);
    }
    return total - largest;
}

TEST_F(LoopMemoryEndToEnd, UnderAnAddressSpaceLimitItPlaysAt120AndSlowerTempoKeysStopAsAtABound) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // The sanitizers map terabytes of shadow memory and cannot run under an address-space limit.
    GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not go together";
#endif
#endif
    Song demoSong;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demoSong));
    ASSERT_TRUE(startWithWindow());
    waitForCells({{"\"tempo: 120 \"", 33, 0, 0xFF0000}}); // start-up done: the loops built
    const std::size_t beside = mappedBesideLoopMemory(program);
    ASSERT_GT(beside, 0u);
    keys({"Escape"});
    ASSERT_EQ(waitForExit(), 0);

    // Room for the loops at 120 a few times over (a render needs a second set), not for the
    // loops at 15: 160 MB beside what the program maps without them.
    const std::size_t limit = beside + (std::size_t{160} << 20);
    launcher = {"prlimit", "--as=" + std::to_string(limit), "--"};
    std::remove(path("sound.raw").c_str());
    ASSERT_TRUE(startWithWindow()) << "under a limit of " << limit << " bytes: " << programOutput() << programErrors();
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    const std::size_t aMeasure = refMeasure(refLoopLength(120));
    waitForRecording(recordingSize() + 12 * aMeasure);
    keys({"space"}); // stopped and rewound: the sound so far is checked below

    // Towards 15: the tempo stops where the loops no longer fit, above 15 and below 120.
    press("minus", 120 - minTempo);
    const int32_t lowest = savedTempo(saved("lowest"));
    EXPECT_GT(lowest, minTempo);
    EXPECT_LT(lowest, 120);
    press("minus", 3);
    EXPECT_EQ(savedTempo(saved("still")), lowest) << "a further press moved the tempo";
    // A song at 15 loads with the tempo that plays, and the rest of it as it is.
    Bytes slow = readFile(path("demo.lll"));
    ASSERT_EQ(slow.size(), songBytes);
    const int32_t fifteen = minTempo;
    std::memcpy(slow.data() + offsetof(Song, tempo), &fifteen, sizeof fifteen);
    std::memcpy(slow.data() + offsetof(Song, trackNames), "slow song", 10);
    writeFile(path("slow.lll"), slow);
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("slow"));
    const Bytes afterLoad = saved("afterload");
    EXPECT_EQ(savedTempo(afterLoad), lowest);
    ASSERT_EQ(afterLoad.size(), songBytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(afterLoad.data() + offsetof(Song, trackNames)), "slow song");
    // Still playing, and back up.
    press("equal", 120 - lowest);
    EXPECT_EQ(savedTempo(saved("back")), 120);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_EQ(programErrors().find("rror"), std::string::npos) << programErrors();

    // What played at 120 under the limit is the demo as the engine plays it.
    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    std::size_t length = 0;
    ASSERT_NO_FATAL_FAILURE(expectRecordingIsTheEngines(length, 10 * aMeasure));
    EXPECT_EQ(length, 10 * aMeasure);
}
