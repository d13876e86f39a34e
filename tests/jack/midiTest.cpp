// MIDI into garnove-jack on a jackd of the test's own: a source client of the test's own plays
// scripted events at chosen frames into midi_in while the recorder records the ports. Mutes
// and volumes act at their events' frames, through running status, velocity-0 notes, a SysEx
// between and a burst of 1000 notes; the commands of the mapping show on the screen; the event
// to sound figures are printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/midiClock.h"
#include "song/song.h"
#include "tests/jack/jackWorld.h"
#include "tests/jack/midiSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// The recorder's index (in frames) of server frame `f`: the source's cycle holding `f` and the
// recorder's cycle stamped at the same time are the same cycle. -1 when it was not recorded.
long recordedFrame(jack_nframes_t f, const std::vector<SourceStamp>& source, const std::vector<CycleStamp>& recorded,
                   uint32_t period) {
    for (auto s = source.rbegin(); s != source.rend(); ++s) {
        const int32_t into = static_cast<int32_t>(f - s->frame);
        if (into < 0) continue;
        if (into >= static_cast<int32_t>(period)) return -1;
        for (const CycleStamp& r : recorded)
            if (r.serverFrame == s->frame) return static_cast<long>(r.frame) + into;
        return -1;
    }
    return -1;
}

bool silentFrame(const Bytes& pcm, long f) {
    const std::size_t at = static_cast<std::size_t>(f) * 4;
    return at + 4 <= pcm.size() && (pcm[at] | pcm[at + 1] | pcm[at + 2] | pcm[at + 3]) == 0;
}

double rms(const Bytes& pcm, long from, long frames) {
    double sum = 0;
    for (long f = from; f < from + frames; ++f) {
        int16_t v;
        std::memcpy(&v, &pcm[static_cast<std::size_t>(f) * 4], 2);
        sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / static_cast<double>(frames));
}

} // namespace

class JackMidi : public JackWorld, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The server at the period, the program in performance mode with the drum channel off and
    // every track on slot 1's loop, so that a track is heard only while it is on; the source
    // connected to midi_in.
    void startPerforming(uint32_t period) {
        writeWav(path("drum_sample.wav"), drumSignal());
        writeWav(path("loopa.wav"), loopSignal(8 * 44100));
        copyFromRunDir("fixedsys.ttf");
        ASSERT_NO_FATAL_FAILURE(startServer(44100, period));
        ASSERT_TRUE(startJackProgram());
        ASSERT_TRUE(source.open(serverName));
        ASSERT_TRUE(source.connectTo("garnove:midi_in"));
        ASSERT_TRUE(source.connectFrom("garnove:midi_clock_out"));
        loadFirstSlotAndWait("loopa");
        keys({"equal", "minus", "m", "k"});
        waitForCells({{"drum channel \"OFF\"", 43, 46, 0xFF00FF}});
    }
    // Waits until the recorder has recorded past server frame `f`.
    void waitForFrame(jack_nframes_t f, uint32_t period) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(20)) {
            if (recordedFrame(f + 2 * period, source.stamps(), recorder.stamps(), period) >= 0 &&
                recorder.frames() > static_cast<uint64_t>(recordedFrame(f, source.stamps(), recorder.stamps(), period)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the recorder never reached the script's end";
    }
    // Waits until the screen shows `text`.
    bool waitForText(const char* text, double seconds = 5) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            if (imageShowsText(capture(), text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        saveScreenshot(path("screen.png"));
        return false;
    }

    bool soundTurns(bool sounding, std::size_t from);

    JackMidiSource source;
};

// Track 1 toggled by notes at chosen frames, with a velocity-0 note (nothing), a SysEx between
// and a note on another channel; its volume halved by control 7; then 1000 notes two frames
// apart in running status with velocity-0 notes between, each toggling the track at its own
// frame; then m, which the main thread runs. Every frame of the recording holds the state the
// script gives it: silent exactly where the track is off.
TEST_P(JackMidi, MutesAndVolumesActAtTheirFramesThroughABurst) {
    const uint32_t period = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPerforming(period));

    std::vector<ScriptedMidi> script = {
        {1000, {0x90, 36, 100}},                      // on
        {3000, {36, 0}},                              // running status, velocity 0: nothing
        {3500, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, // a SysEx between
        {4000, {0x90, 36, 1}},                        // off
        {6000, {0x99, 36, 127}},                      // on, from channel 10
        {8000, {0xB0, 7, 32}},                        // volume 64
        {8001, {0xF8}},                               // a clock tick: nothing
    };
    std::vector<uint64_t> toggles = {1000, 4000, 6000};
    constexpr uint64_t burstAt = 12000;
    constexpr int burst = 1000;
    for (int k = 0; k < burst; ++k) {
        const uint64_t at = burstAt + 2 * k;
        script.push_back({at, k == 0 ? std::vector<uint8_t>{0x90, 36, 127} : std::vector<uint8_t>{36, 127}});
        if (k % 2 == 0) script.push_back({at + 1, {36, 0}});
        toggles.push_back(at);
    }
    constexpr uint64_t modeAt = 16000;
    script.push_back({modeAt, {0x90, 32, 64}}); // m: sequencer mode, stopped: silence
    const jack_nframes_t start = source.play(script);
    waitForFrame(start + modeAt + 44100 / 5, period);
    ASSERT_EQ(source.refused(), 0u);

    const Bytes sound = recording();
    const std::vector<SourceStamp> sourceStamps = source.stamps();
    const std::vector<CycleStamp> recorderStamps = recorder.stamps();
    const auto at = [&](uint64_t scriptFrame) {
        return recordedFrame(start + static_cast<jack_nframes_t>(scriptFrame), sourceStamps, recorderStamps, period);
    };
    // The state the script gives each frame before m.
    const auto on = [&](uint64_t f) {
        if (f < 1000) return false;
        if (f < 4000) return true;
        if (f < 6000) return false;
        if (f < burstAt) return true;
        if (f >= burstAt + 2 * burst) return true;
        return ((f - burstAt) / 2) % 2 == 1;
    };
    // A loaded machine may keep the recorder from a cycle now and then (JACK skips a client that
    // is late); the frames of such a cycle are left out, and they must stay few.
    long sounding = 0, onFrames = 0, unrecorded = 0;
    for (uint64_t f = 0; f < modeAt; ++f) {
        const long r = at(f);
        if (r < 0) {
            ++unrecorded;
            continue;
        }
        if (!on(f)) {
            ASSERT_TRUE(silentFrame(sound, r)) << "frame " << f << " sounds while track 1 is off";
        } else {
            ++onFrames;
            sounding += silentFrame(sound, r) ? 0 : 1;
        }
    }
    EXPECT_GT(sounding, onFrames * 95 / 100) << "track 1 is silent where it is on";
    EXPECT_LT(unrecorded, static_cast<long>(modeAt / 20)) << "the recorder missed too many cycles";
    // The volume: half the level after control 7's 32 than before it.
    if (at(6000) >= 0 && at(8000) >= 0) {
        const double ratio = rms(sound, at(8000), 2000) / rms(sound, at(6000), 2000);
        EXPECT_NEAR(ratio, 0.5, 0.15) << "control 7 at 32 does not halve the level";
    }

    // Event to sound: the first frame from each toggle's own frame on that shows its new state.
    std::vector<double> latencies;
    for (uint64_t t : toggles) {
        if (at(t) < 0) continue;
        const bool nowOn = on(t);
        long f = at(t);
        while (f < at(t) + static_cast<long>(period) * 4 && silentFrame(sound, f) == nowOn) ++f;
        latencies.push_back((f - at(t)) * 1000.0 / 44100);
    }
    // m goes to the main thread: the first of a run of silent frames after it.
    ASSERT_GE(at(modeAt), 0) << "the recorder missed the cycle of m";
    long m = at(modeAt);
    for (int quiet = 0; quiet < 64 && m < static_cast<long>(sound.size() / 4); ++m)
        quiet = silentFrame(sound, m) ? quiet + 1 : 0;
    const double modeMs = (m - 64 - at(modeAt)) * 1000.0 / 44100;
    std::sort(latencies.begin(), latencies.end());
    std::printf("MIDI event to sound at %u frames (%.2f ms): median %.3f ms, worst %.3f ms over %zu notes; "
                "m through the main thread %.2f ms\n",
                period, period * 1000.0 / 44100, latencies[latencies.size() / 2], latencies.back(), latencies.size(),
                modeMs);
    EXPECT_EQ(latencies.back(), 0.0) << "a mute acted off its event's frame";
    EXPECT_LE(modeMs, period * 1000.0 / 44100 + 2) << "m waited longer than a period and 2 ms";
    EXPECT_TRUE(waitForText("Sequencer"));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Periods, JackMidi, ::testing::Values(64u, 256u),
                         [](const auto& info) { return std::to_string(info.param) + "frames"; });

// Whether the recording, from byte `from` on, comes to hold sound (`sounding`) or a stretch of
// silence longer than a beat (`!sounding`) within five seconds.
bool JackMidi::soundTurns(bool sounding, std::size_t from) {
    constexpr std::size_t quietFrames = 30000; // more than a beat at 120 with the drum on each beat
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
        const Bytes sound = recording();
        std::size_t quiet = 0;
        for (std::size_t f = from / 4; f < sound.size() / 4; ++f) {
            quiet = silentFrame(sound, static_cast<long>(f)) ? quiet + 1 : 0;
            if (sounding && quiet == 0) return true;
            if (!sounding && quiet >= quietFrames) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The mapping's commands, one message at a time, each checked on the screen or the recording.
// The main thread runs them as their keys; Start, Stop and Continue as MIDI means them. The
// song loaded for the transport has the drum channel in every step, so the sequencer is heard
// exactly while it plays.
TEST_F(JackMidi, EveryCommandOfTheMappingShowsOnTheScreenOrTheRecording) {
    Song drums;
    startUpRecord(drums);
    std::memset(drums.tracks[drumTrack].pattern, 1, patternSteps);
    writeFile(path("drums.lll"),
              Bytes(reinterpret_cast<const uint8_t*>(&drums), reinterpret_cast<const uint8_t*>(&drums) + sizeof drums));
    ASSERT_NO_FATAL_FAILURE(startPerforming(256));
    // A word of the status rows (the text finder needs paper around it), the drum channel's on
    // cell by its colour, or the sound.
    constexpr uint32_t drumOn = 0xFFFF00, drumOff = 0xFF00FF;
    enum Sound { any, sounds, silent };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* word;
        uint32_t drumCell;
        Sound sound;
    };
    const Row performing[] = {
        {"note 35: the drum channel on", {0x90, 35, 64}, nullptr, drumOn, any},
        {"note 35 at velocity 0: nothing", {0x90, 35, 0}, nullptr, drumOn, any},
        {"note 35 again: off", {0x95, 35, 9}, nullptr, drumOff, any},
        {"note 29: tempo up", {0x90, 29, 64}, "121", 0, any},
        {"note 28: tempo down", {0x90, 28, 64}, "120", 0, any},
    };
    const Row transport[] = {
        {"note 32: m", {0x90, 32, 64}, "Sequencer", 0, silent},
        {"Start", {0xFA}, nullptr, 0, sounds},
        {"Stop", {0xFC}, nullptr, 0, silent},
        {"Continue", {0xFB}, nullptr, 0, sounds},
        {"note 34: space stops", {0x90, 34, 64}, nullptr, 0, silent},
        {"note 33: backquote plays", {0x90, 33, 64}, nullptr, 0, sounds},
        {"note 33 again halts, a SysEx before it", {0xF0, 0x01, 0x02, 0xF7, 0x90, 33, 64}, nullptr, 0, silent},
        {"note 31: Return, performance mode", {0x90, 31, 64}, nullptr, drumOn, sounds},
        {"note 32: m again", {0x90, 32, 64}, nullptr, 0, silent},
        {"note 34: space plays", {0x90, 34, 64}, nullptr, 0, sounds},
        {"Start while playing", {0xFA}, nullptr, 0, sounds},
        {"note 31: Return again", {0x90, 31, 64}, nullptr, drumOn, sounds},
        {"Start from performance mode", {0xFA}, "Sequencer", 0, sounds},
    };
    const auto run = [&](const Row& row) {
        const std::size_t from = recordingSize();
        source.play({{0, row.bytes}}, 20);
        if (row.word) {
            EXPECT_TRUE(waitForText(row.word)) << row.name;
        }
        if (row.drumCell) waitForCells({{row.name, 43, 46, row.drumCell}});
        if (row.sound != any) {
            EXPECT_TRUE(soundTurns(row.sound == sounds, from)) << row.name;
        }
    };
    for (const Row& row : performing) run(row);
    // The song: the drum channel in every step, and on again.
    answerPrompt("l", "drums");
    for (const Row& row : transport) run(row);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

// MIDI clock out, recorded by the source's input: 30 s of performance mode at 120, every clock
// on the frame of its tick in the engine's measures (48 to a measure of 44100 frames, counted
// from Start); then the transport: Return's rewind starts it again (Stop, then Song Position
// Pointer 0 and Start), m stops it, space starts the sequencer at step 0 (Song
// Position Pointer 0, Start), MIDI Stop halts it, Continue plays on from the halted step (its
// Song Position Pointer, Continue), each on the first frame of its cycle, before its clock.
TEST_F(JackMidi, ClockOutFallsOnItsFramesAndFollowsTheTransport) {
    ASSERT_NO_FATAL_FAILURE(startPerforming(256));
    std::this_thread::sleep_for(std::chrono::milliseconds(30500));
    const std::pair<std::vector<uint8_t>, int> commands[] = {{{0x90, 31, 64}, 1500},  // Return: a rewind
                                                             {{0x90, 32, 64}, 2500},  // m
                                                             {{0x90, 34, 64}, 2500}}; // space
    for (const auto& [bytes, ms] : commands) {
        source.play({{0, bytes}}, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    source.play({{0, {0xFC}}}, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    source.play({{0, {0xFB}}}, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    const std::vector<ReceivedMidi> got = source.received();
    std::size_t i = 0;
    // A start: the Song Position Pointer, then Start or Continue, then the first clock, all on
    // one frame. Returns that frame and the position.
    const auto startAt = [&](uint8_t kind, uint32_t& position) -> jack_nframes_t {
        EXPECT_LT(i + 2, got.size());
        if (i + 2 >= got.size()) return 0;
        EXPECT_EQ(got[i].bytes[0], 0xF2) << "message " << i;
        position = got[i].bytes[1] | got[i].bytes[2] << 7;
        EXPECT_EQ(got[i + 1].bytes[0], kind) << "message " << i + 1;
        EXPECT_EQ(got[i + 2].bytes[0], 0xF8) << "message " << i + 2;
        EXPECT_EQ(got[i + 1].frame, got[i].frame);
        EXPECT_EQ(got[i + 2].frame, got[i].frame);
        i += 2;
        return got[i].frame;
    };
    // The clocks from a start on, until the next message that is no clock: each on its frame.
    // Returns how many, and the worst error in frames.
    const auto clocksFrom = [&](jack_nframes_t start, uint32_t& worst) {
        uint32_t k = 0;
        worst = 0;
        for (; i < got.size() && got[i].bytes[0] == 0xF8; ++i, ++k) {
            const jack_nframes_t expected = start + k / 48 * 44100 + clockFrame(k % 48, 44100);
            const uint32_t error = static_cast<uint32_t>(std::abs(static_cast<int32_t>(got[i].frame - expected)));
            worst = std::max(worst, error);
        }
        return k;
    };
    uint32_t position = 99, worst = 99;
    jack_nframes_t performing = startAt(0xFA, position);
    // m writes the mode before its rewind takes the lock: a cycle between the two may play
    // performance mode from where the sequencer stood, and the rewind then puts the position
    // back on the measure's start. The clock follows the sound: on time until then, it stops and
    // starts again on the first frame of the cycle after the rewind.
    {
        const std::size_t first = i;
        clocksFrom(performing, worst);
        if (i < got.size() && got[i].bytes[0] == 0xFC && got[i].frame - performing < 44100 / 10) {
            EXPECT_EQ(worst, 0u) << "a clock off its tick's frame before the rewind";
            ++i;
            performing = startAt(0xFA, position);
            std::printf("the clock started again with the rewind of m, %u frames after its first Start\n",
                        performing - got[first].frame);
        } else {
            i = first;
        }
    }
    EXPECT_EQ(position, 0u);
    const uint32_t performed = clocksFrom(performing, worst);
    std::printf("clock out at 120 over %.1f s of performance mode: %u clocks, worst error %u frames\n",
                performed / 24.0 / 2, performed, worst);
    EXPECT_GE(performed, 30u * 2 * 24) << "fewer clocks than 30 s hold";
    EXPECT_EQ(worst, 0u) << "a clock off its tick's frame";
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i++].bytes[0], 0xFC) << "Return's rewind: Stop";
    const jack_nframes_t rewound = startAt(0xFA, position);
    EXPECT_EQ(position, 0u) << "Return's rewind: Start at step 0";
    EXPECT_GE(clocksFrom(rewound, worst), 48u) << "fewer clocks than a second holds after the rewind";
    EXPECT_EQ(worst, 0u) << "a clock off its tick's frame after the rewind";
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i++].bytes[0], 0xFC) << "m: Stop";
    const jack_nframes_t playing = startAt(0xFA, position);
    EXPECT_EQ(position, 0u) << "space starts at step 0";
    const uint32_t played = clocksFrom(playing, worst);
    EXPECT_EQ(worst, 0u);
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i++].bytes[0], 0xFC) << "MIDI Stop halts";
    const uint32_t halted = played / 48; // the step that played when it halted
    startAt(0xFB, position);
    EXPECT_EQ(position, halted * 8) << "Continue from the halted step";
    EXPECT_GE(halted, 1u);
}

// A MIDI clock at midi_in leads: 174 bpm for four seconds, and the status row shows 174; it
// stops, and 174 stays. Its Song Position Pointer and Continue drive the sequencer, which starts
// at the step they name: garnove's own clock out says so with the same position and Continue.
TEST_F(JackMidi, AClockAtMidiInLeadsTheTempoAndItsTransportTheSequencer) {
    ASSERT_NO_FATAL_FAILURE(startPerforming(256));
    std::vector<ScriptedMidi> ticks;
    const double tickFrames = 60.0 * 44100 / (174 * 24);
    for (int k = 0; k < 4 * 174 * 24 / 60; ++k)
        ticks.push_back({static_cast<uint64_t>(std::llround(k * tickFrames)), {0xF8}});
    source.play(ticks, 50);
    EXPECT_TRUE(waitForText("174", 8)) << "the tempo did not follow the clock";
    while (!source.done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the clock has stopped
    EXPECT_TRUE(waitForText("174", 1)) << "the tempo did not stay when the clock stopped";

    source.play({{0, {0x90, 32, 64}}}, 20); // m: sequencer mode, stopped at step 0
    EXPECT_TRUE(waitForText("Sequencer"));
    const std::size_t before = source.received().size();
    source.play({{0, {0xF2, 24, 0}}, {2000, {0xFB}}}, 20); // step 3, then Continue
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::vector<ReceivedMidi> got = source.received();
    std::size_t i = before;
    while (i < got.size() && got[i].bytes[0] != 0xF2) ++i;
    ASSERT_LT(i + 1, got.size()) << "no start on the clock out";
    EXPECT_EQ(got[i].bytes[1] | got[i].bytes[2] << 7, 24) << "the start is not at step 3";
    EXPECT_EQ(got[i + 1].bytes[0], 0xFB);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}
