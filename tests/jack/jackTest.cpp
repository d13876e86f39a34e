// garnove-jack on a jackd of the test's own: no server, the demo byte for byte at several
// periods, resampled at 48000 Hz, key to sound, and the server lost and back.
#include "tests/jack/jackWorld.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <samplerate.h>

#include "song/song.h"
#include "song/songFile.h"
#include "tests/e2e/reference.h"

namespace {

// The demo's sound by the plain model, from the files in the working folder: `bytes` of it.
Bytes modelledDemo(const std::string& folder, const Song& demo, std::size_t bytes) {
    Bytes slots[slotCount];
    for (int s = 0; s < slotCount; ++s) {
        std::string name(demo.sampleNames[s], strnlen(demo.sampleNames[s], nameBytes));
        if (!name.empty()) slots[s] = wavData(readFile(folder + "/" + name));
    }
    return refSequencer(refTracks(demo, slots, wavData(readFile(folder + "/drum_sample.wav"))),
                        refLoopLength(demo.tempo), bytes);
}

constexpr std::size_t measureBytesAt120 = 176400;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizerBuild = true;
#endif
#endif
#if !defined(__has_feature) || !(__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
constexpr bool sanitizerBuild = false;
#endif

} // namespace

TEST_F(JackWorld, WithNoServerItSaysSoAndEndsWithStatus1) {
    copyFromRunDir("fixedsys.ttf");
    copyFromRunDir("drum_sample.wav");
    startProgram(jackEnvironment());
    EXPECT_EQ(waitForExit(), 1);
    const std::string errors = programErrors();
    EXPECT_EQ(errors.rfind("garnove-jack, Unable to connect to JACK: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // And it started none: no server of that name takes a client now.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, serverName.c_str());
    EXPECT_EQ(probe, nullptr) << "a server was started";
    if (probe) jack_client_close(probe);
}

class JackPeriods : public JackWorld, public ::testing::WithParamInterface<uint32_t> {};

// The program started on a server at `period` frames plays the demo as the README tells (l,
// demo, Return, space): eight measures of it against the plain model, byte for byte, from the
// top of a cycle. The title names the period.
void JackWorld::playDemoByteForByte(const Song& demo, uint32_t period) {
    EXPECT_TRUE(waitForTitle("^G A R N O V E - JACK " + std::to_string(period) + " frames - Link 0 peers$"))
        << windowTitle();
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    const std::size_t measures = 8; // seconds: the servers play in real time
    waitForSound(measures * measureBytesAt120 + 4 * period, 30);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    const Bytes recorded = recording();
    const std::size_t length = measures * measureBytesAt120;
    const Bytes modelled = modelledDemo(folder, demo, length);
    const std::size_t recordedFirst = firstSoundingFrame(recorded), modelledFirst = firstSoundingFrame(modelled);
    ASSERT_LT(modelledFirst, modelled.size()) << "the demo is silent in the model";
    ASSERT_GE(recordedFirst, modelledFirst) << "the recording is silent or starts early";
    const Bytes played(recorded.begin() + static_cast<long>(recordedFirst - modelledFirst), recorded.end());
    EXPECT_EQ(firstDifference(played, modelled, length), "") << "the recording is not the plain model's sound";
    EXPECT_EQ((recordedFirst - modelledFirst) / 4 % period, 0u) << "playback does not start with a cycle";
}

// The README's demo (l, demo, Return, space) through JACK, against the plain model byte for
// byte: every measure end falls at another place in a period. The title names the period; the
// ports go to the physical ones.
TEST_P(JackPeriods, TheDemoPlaysByteForByteAsTheModelSays) {
    const uint32_t period = GetParam();
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_NO_FATAL_FAILURE(startServer(44100, period));
    ASSERT_TRUE(startJackProgram());
    EXPECT_EQ(recorder.connections("garnove:out_left"),
              (std::vector<std::string>{"system:playback_1", "recorder:in_left"}));
    EXPECT_EQ(recorder.connections("garnove:out_right"),
              (std::vector<std::string>{"system:playback_2", "recorder:in_right"}));
    playDemoByteForByte(demo, period);
}

// The same through PipeWire's JACK (44100 Hz, 256 frames), run under pw-jack by its own CTest
// entry (tests/jack/extra.cmake); it has no physical ports to connect to.
TEST_F(JackWorld, DISABLED_ThroughPipeWiresJackTheDemoPlaysByteForByte) {
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_NO_FATAL_FAILURE(startPipeWire(44100, 256));
    ASSERT_EQ(recorder.rate(), 44100u);
    ASSERT_TRUE(startJackProgram());
    playDemoByteForByte(demo, 256);
}

INSTANTIATE_TEST_SUITE_P(Periods, JackPeriods, ::testing::Values(64u, 128u, 256u, 1024u),
                         [](const auto& info) { return std::to_string(info.param) + "frames"; });

// Performance mode from the keyboard through JACK: the mute keys take effect from a period on
// (or a measure end inside one), and what is heard between them is exactly the tracks that are
// on, held to the end-to-end lane's walk, a period at a time.
TEST_P(JackPeriods, PerformanceModeHearsExactlyTheTracksThatAreOn) {
    const uint32_t period = GetParam();
    const uint32_t yellow = 0xFFFF00, magenta = 0xFF00FF;
    const std::vector<Stretch> stretches = {
        {{1, 10, drumTrack}, "2", {"track 2 \"OFF\"", 43, 7, magenta}},
        {{10, drumTrack}, "q", {"track 11 \"OFF\"", 43, 16, magenta}},
        {{drumTrack}, "k", {"drum channel \"OFF\"", 43, 46, magenta}},
        {{}, "2", {"track 2 \"ON \"", 43, 7, yellow}},
        {{1}, nullptr, {}},
    };
    Bytes drum = drumSignal();
    Bytes loopa = loopSignal(8 * 44100);
    writeWav(path("drum_sample.wav"), drum);
    writeWav(path("loopa.wav"), loopa);
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(44100, period));
    ASSERT_TRUE(startJackProgram());
    loadFirstSlotAndWait("loopa");
    keys({"equal", "minus", "2", "q", "m"}); // the loops from the sample, tracks 2 and 11 on
    waitForCells({{"track 2 \"ON \"", 43, 7, yellow}, {"track 11 \"ON \"", 43, 16, yellow}});
    ASSERT_NO_FATAL_FAILURE(playStretches(stretches, 6));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    Song record = refFreshSong();
    Bytes slots[slotCount] = {loopa};
    const std::vector<RefTrack> tracks = refTracks(record, slots, drum);
    const uint32_t loopLength = refLoopLength(120), bytes = period * 4;
    // The recorder goes on after the program ends: up to the end of its last sounding period.
    Bytes recorded = recording();
    std::size_t last = recorded.size();
    while (last > 0 && recorded[last - 1] == 0) --last;
    recorded.resize(std::min(recorded.size(), (last + bytes - 1) / bytes * bytes));
    // The mode switch writes the mode before its rewind takes the audio lock, so a period
    // between the two may play the top of the measure before the rewind starts it again: the
    // walk starts at the last such restart.
    std::size_t first = firstSoundingFrame(recorded);
    ASSERT_EQ(first % bytes, 0u) << "the sound does not start with a period";
    Bytes top(bytes, 0);
    refPerformance(top.data(), tracks, stretches[0].on, 5 & 3, 0, bytes, loopLength);
    for (std::size_t at = first + bytes; at < first + 16 * bytes && at + bytes <= recorded.size(); at += bytes)
        if (std::memcmp(recorded.data() + at, top.data(), bytes) == 0) first = at;
    expectPerformance(recorded, first, bytes, stretches, tracks, loopLength);
}

// Under load: 42 patterned tracks at tempo 15 (volumes spread over 0..255) play while every
// command of the key table runs, the song saved and loaded again among them. The server keeps
// its rate in frames per wall-clock second (a client too slow for its cycles slows the dummy
// backend down rather than being left out), and sees hardly more xruns than it did idle, with
// only the recorder, for as long just before: on a busy machine the dummy backend's own timer
// comes late now and then, with or without the program.
TEST_P(JackPeriods, FortyTwoTracksAtTempo15AndEveryKeyKeepTheServerOnTime) {
    const uint32_t period = GetParam();
    Song busy = refFreshSong();
    busy.tempo = 15;
    for (int s = 0; s < slotCount; ++s) {
        std::snprintf(busy.sampleNames[s], nameBytes, "busy%d.wav", s + 1);
        writeWav(path(busy.sampleNames[s]), loopSignal(34 * 44100 + 1000 * s));
    }
    static constexpr int32_t lengths[] = {1, 2, 4, 8, 16, 32};
    for (int t = 0; t < trackCount; ++t) {
        Track& track = busy.tracks[t];
        track.sample = t % slotCount;
        track.length = lengths[t % 6];
        track.volume = t * 255 / (trackCount - 1);
        std::memset(track.pattern, 1, sizeof track.pattern);
    }
    writeFile(path("busy.lll"),
              Bytes(reinterpret_cast<const uint8_t*>(&busy), reinterpret_cast<const uint8_t*>(&busy) + songBytes));
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(44100, period));
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    const auto idleFrom = Clock::now();
    const uint64_t idleFrames = recorder.frames(), idleXruns = recorder.xruns();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double idleSeconds = seconds(idleFrom);
    const uint64_t idle = recorder.xruns() - idleXruns;
    EXPECT_NEAR((recorder.frames() - idleFrames) / idleSeconds, 44100, 44100 * 0.03) << "idle";

    ASSERT_TRUE(startJackProgram());
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("busy"));
    keys({"space"});
    waitForSound(44100 * 4);
    const auto busyFrom = Clock::now();
    const uint64_t busyFrames = recorder.frames(), busyXruns = recorder.xruns();
    const std::vector<std::string> everyKey = {
        "1",   "2",     "3",     "4",   "5",      "6", "7", "8",     "9",     "0",     "q",     "w",    "e",
        "r",   "t",     "y",     "u",   "i",      "o", "p", "k",     "Down",  "Right", "Right", "g",    "b",
        "d",   "c",     "f",     "v",   "Right",  "g", "b", "Home",  "End",   "Prior", "Next",  "Left", "Up",
        "F12", "equal", "minus", "Tab", "Return", "m", "m", "grave", "grave", "space", "space"};
    while (seconds(busyFrom) < 4) keys(everyKey);
    answerPrompt("s", "busy");
    answerPrompt("l", "busy");
    keys({"F1", "Escape", "space"});
    const double busySeconds = seconds(busyFrom);
    const uint64_t heavy = recorder.xruns() - busyXruns;
    EXPECT_NEAR((recorder.frames() - busyFrames) / busySeconds, 44100, 44100 * 0.03)
        << "the server fell behind its rate while the program played";
    std::printf("%u frames: %llu xruns idle over %.1f s, %llu while busy over %.1f s\n", period,
                static_cast<unsigned long long>(idle), idleSeconds, static_cast<unsigned long long>(heavy),
                busySeconds);
    // A program too slow for its cycles would miss hundreds a second. The margin, one a second
    // beyond twice the idle rate, is the machine's: the dummy backend's timer (which, in
    // synchronous mode, also starts late after a slow cycle) comes a millisecond or more late
    // now and then when the machine is busy, the more so with the X server, the key tool and
    // the loop renders at work.
    // At 64 frames (1.45 ms) the timer's lateness alone makes a few a second once the machine
    // is loaded with tests side by side: there the figures are printed, and the rate checked.
    // Nor in a sanitizer's build, whose program runs at a fraction of its speed.
    if (period > 64 && !sanitizerBuild) {
        EXPECT_LE(static_cast<double>(heavy), 2 * static_cast<double>(idle) * busySeconds / idleSeconds + busySeconds)
            << "more xruns while the program plays than idle";
    }
    ASSERT_TRUE(programRunning());
    // Escape ends it, or first closes a prompt a dropped key left open.
    int status = -1000;
    for (int tries = 0; tries < 3 && status == -1000; ++tries) {
        keys({"Escape"});
        status = awaitExit(program, 3);
    }
    EXPECT_EQ(status, 0) << "the program does not end as Escape asks";
    if (status != -1000) program = -1;
}

// The period changed while the demo plays (256 frames, then 64, then 1024): the title follows,
// and the sound stays the plain model's byte for byte across both changes.
TEST_F(JackWorld, APeriodChangeWhileItPlaysIsFollowed) {
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_NO_FATAL_FAILURE(startServer(44100, 256));
    ASSERT_TRUE(startJackProgram());
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    waitForSound(2 * measureBytesAt120);
    for (uint32_t period : {64u, 1024u}) {
        ASSERT_EQ(jack_set_buffer_size(recorder.client(), period), 0);
        EXPECT_TRUE(waitForTitle("^G A R N O V E - JACK " + std::to_string(period) + " frames - Link 0 peers$"))
            << windowTitle();
        waitForSound(recordingSize() - firstSoundingFrame(recording()) + 2 * measureBytesAt120);
    }
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
    const Bytes recorded = recording();
    const std::size_t length = 6 * measureBytesAt120;
    const Bytes modelled = modelledDemo(folder, demo, length);
    const std::size_t recordedFirst = firstSoundingFrame(recorded), modelledFirst = firstSoundingFrame(modelled);
    ASSERT_GE(recordedFirst, modelledFirst) << "the recording is silent or starts early";
    const Bytes played(recorded.begin() + static_cast<long>(recordedFirst - modelledFirst), recorded.end());
    EXPECT_EQ(firstDifference(played, modelled, length), "") << "the recording is not the plain model's sound";
}

namespace {

std::vector<float> channel(const Bytes& pcm, int which) {
    std::vector<float> out(pcm.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, pcm.data() + 4 * i + 2 * which, 2);
        out[i] = s / 32768.0f;
    }
    return out;
}

// The best converter libsamplerate has, over the whole sound at once: the reference the
// real-time one is held to.
std::vector<float> resampledOffline(const std::vector<float>& x, uint32_t rate, int quality = SRC_SINC_BEST_QUALITY) {
    std::vector<float> out(static_cast<std::size_t>(x.size() * (rate / 44100.0)) + 64);
    SRC_DATA data{};
    data.data_in = x.data();
    data.input_frames = static_cast<long>(x.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = rate / 44100.0;
    data.end_of_input = 1;
    EXPECT_EQ(src_simple(&data, quality, 1), 0);
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

// The lag (recorded frame minus reference frame) within `around` +- `reach` at which the
// `window` frames of the reference from `from` best match the recording.
long bestLag(const std::vector<float>& recorded, const std::vector<float>& reference, std::size_t from,
             std::size_t window, long around, long reach) {
    long best = around;
    double bestScore = -1e300;
    for (long lag = around - reach; lag <= around + reach; ++lag) {
        double score = 0;
        for (std::size_t i = from; i < from + window; ++i) {
            const long at = static_cast<long>(i) + lag;
            if (at >= 0 && at < static_cast<long>(recorded.size())) score += recorded[at] * reference[i];
        }
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

} // namespace

// Energy of the reference and of its difference from the recording at `lag`, over `count`
// frames of the reference from `from`.
struct Match {
    double signal = 0, heard = 0, error = 0;
};
Match compareAt(const std::vector<float>& heard, const std::vector<float>& reference, std::size_t from,
                std::size_t count, long lag) {
    Match m;
    for (std::size_t i = from; i < from + count; ++i) {
        const float h = heard[static_cast<std::size_t>(static_cast<long>(i) + lag)];
        m.signal += static_cast<double>(reference[i]) * reference[i];
        m.heard += static_cast<double>(h) * h;
        m.error += static_cast<double>(h - reference[i]) * (h - reference[i]);
    }
    return m;
}

std::vector<float> padded(const std::vector<float>& x, std::size_t silence, std::size_t frames) {
    std::vector<float> out(silence, 0.0f);
    out.insert(out.end(), x.begin(), x.begin() + static_cast<long>(std::min(frames, x.size())));
    return out;
}

// At 48000 Hz the engine's stream is resampled as it plays: held against the plain model's demo
// resampled offline by libsamplerate's best converter, it lines up at the same lag at its start
// and at its end (not a frame gained or lost over the run), with the same level and little
// difference (the medium converter's narrower band); against the medium converter run over the
// whole sound at once it is the same to a small rounding. The program's converter started long
// before the demo, so the demo's first frame falls between two output frames somewhere: the
// reference is made with the silence in front that puts it at the same place (one of 147, as
// 48000 / 44100 is 160 / 147), found on a short piece first.
TEST_F(JackWorld, At48000HzTheDemoIsResampledWithItsLengthPitchAndLevel) {
    const uint32_t rate = 48000;
    Song demo;
    ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
    ASSERT_NO_FATAL_FAILURE(startServer(rate, 256));
    ASSERT_TRUE(startJackProgram());
    ASSERT_NO_FATAL_FAILURE(loadSongAndWait("demo"));
    keys({"space"});
    const std::size_t seconds = 6;
    waitForSound(seconds * rate * 4 + rate, 30);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    const Bytes recorded = recording();
    const Bytes modelled = modelledDemo(folder, demo, (seconds + 1) * measureBytesAt120);
    const std::size_t modelFirst = firstSoundingFrame(modelled) / 4;
    const long heardFirst = static_cast<long>(firstSoundingFrame(recorded) / 4);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        const std::vector<float> heard = channel(recorded, side);
        const std::vector<float> model = channel(modelled, side);
        // The silence in front that lines the grids up, on the first 0.3 s.
        const std::size_t piece = 13230;
        std::size_t bestPad = 0;
        long lag = 0;
        double leastError = 1e300;
        for (std::size_t pad = 0; pad < 147; ++pad) {
            const std::vector<float> reference = resampledOffline(padded(model, pad, modelFirst + piece), rate);
            const long referenceFirst = static_cast<long>((modelFirst + pad) * rate / 44100);
            const std::size_t from = static_cast<std::size_t>(referenceFirst) + 2000;
            const std::size_t count = reference.size() - from - 200;
            const long at = bestLag(heard, reference, from, count, heardFirst - referenceFirst, 3);
            const Match m = compareAt(heard, reference, from, count, at);
            if (m.error < leastError) leastError = m.error, bestPad = pad, lag = at;
        }
        const std::vector<float> reference = resampledOffline(padded(model, bestPad, model.size()), rate);
        const std::size_t start = (modelFirst + bestPad) * rate / 44100 + rate / 10;
        const std::size_t end = start + (seconds - 1) * rate;
        ASSERT_LE(end + rate / 2, reference.size());
        ASSERT_LE(static_cast<long>(end + rate / 2) + lag, static_cast<long>(heard.size()));
        EXPECT_EQ(bestLag(heard, reference, end, rate / 2, lag, 40), lag) << "the sound drifts over the run";
        const Match m = compareAt(heard, reference, start, end + rate / 2 - start, lag);
        ASSERT_GT(m.signal, 0);
        const double levelDb = 10 * std::log10(m.heard / m.signal), differenceDb = 10 * std::log10(m.signal / m.error);
        // The same medium converter over the whole sound at once: what is heard is its result,
        // nothing dropped or repeated where the periods cut it.
        const std::vector<float> medium =
            resampledOffline(padded(model, bestPad, model.size()), rate, SRC_SINC_MEDIUM_QUALITY);
        const Match asOne = compareAt(heard, medium, start, end + rate / 2 - start, lag);
        const double asOneDb = 10 * std::log10(asOne.signal / asOne.error);
        std::printf("48000 Hz, %s: level %+.3f dB; %.1f dB below the sound against the best converter, %.1f dB "
                    "against the medium one over the whole sound\n",
                    side == 0 ? "left" : "right", levelDb, differenceDb, asOneDb);
        EXPECT_NEAR(levelDb, 0, 0.1);
        // The medium converter passes 90 % of the band, the best one more: the demo's highest
        // partials make the difference (about 33 to 37 dB below the sound here).
        EXPECT_GT(differenceDb, 25);
        EXPECT_GT(asOneDb, 60);
    }
}

// The server killed while the drum channel plays: the program lives on, its title says the
// server is gone, a song saved meanwhile is whole, and once a server of the same name is back
// it reconnects by itself and plays again.
TEST_F(JackWorld, TheServerLostAndBackPlaysOnAndASaveBetweenIsWhole) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(44100, 256));
    ASSERT_TRUE(startJackProgram());
    keys({"m"}); // performance mode: the drum channel is heard
    waitForSound(44100 * 4);
    recorder.close();
    stopServer(true);
    EXPECT_TRUE(waitForTitle("server gone")) << windowTitle();
    answerPrompt("s", "kept");
    waitForFileSize("kept.lll", songBytes);
    Song expected;
    startUpRecord(expected);
    const Bytes kept = readFile(path("kept.lll"));
    ASSERT_EQ(kept.size(), songBytes);
    EXPECT_EQ(std::memcmp(kept.data(), &expected, songBytes), 0) << "the song saved without a server is not whole";
    ASSERT_TRUE(programRunning()) << programErrors();

    ASSERT_NO_FATAL_FAILURE(startServer(44100, 256));
    ASSERT_TRUE(recorder.connectFrom("garnove", 10)) << "no reconnection";
    EXPECT_TRUE(waitForTitle("^G A R N O V E - JACK 256 frames - Link 0 peers$")) << windowTitle();
    waitForSound(44100 * 4);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

// The X server lost while garnove-jack plays, with its JACK client, MIDI waker and Link session
// running: it ends as garnove does, with Xlib's status and the unsaved song recovered, and no
// thread it leaves behind aborts the exit.
TEST_F(JackWorld, ALostXServerEndsItAsItEndsGarnove) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(44100, 256));
    ASSERT_TRUE(startJackProgram());
    keys({"equal"}); // tempo 121: a song not saved
    EXPECT_TRUE(waitForTitle("Link 0 peers$")) << windowTitle();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stopChild(xserver);
    EXPECT_EQ(waitForExit(), 1) << programErrors();
    const Bytes recovered = readFile(path("recovered.lll"));
    ASSERT_EQ(recovered.size(), songBytes) << programErrors();
    Song saved;
    std::memcpy(&saved, recovered.data(), songBytes);
    EXPECT_EQ(saved.tempo, 121);
    ASSERT_NO_FATAL_FAILURE(startXServer());
}

// Key to sound: track 1 muted and unmuted with its key, pressed through XTest from here and
// stamped with jack_get_time; the first frame that changed after each press is stamped with
// the time the recorder had its cycle, on the same clock. They land within one period and 2 ms
// of their keys (the median of 8 presses). The figures are printed for the README.
class KeyToSound : public JackWorld {
protected:
    void pressAndListen(uint32_t rate, uint32_t period, double allowanceMs = 0);
};

// `allowanceMs` beyond one period and 2 ms: the resampler's delay where there is one.
void KeyToSound::pressAndListen(uint32_t rate, uint32_t period, double allowanceMs) {
    writeWav(path("drum_sample.wav"), drumSignal());
    writeWav(path("loopa.wav"), loopSignal(8 * 44100));
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(rate, period));
    ASSERT_TRUE(startJackProgram());
    loadFirstSlotAndWait("loopa");
    // The tempo keys render every loop from the sample; m: performance mode; k: the drum
    // channel off, so that only track 1 is heard, and only while it is on.
    keys({"equal", "minus", "m", "k"});
    waitForCells({{"drum channel \"OFF\"", 43, 46, 0xFF00FF}});

    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    const KeyCode one = XKeysymToKeycode(x, XK_1);
    const double periodUs = 1e6 * period / rate;
    std::vector<double> latencies;
    bool on = false;
    // A press whose cycles came late (the dummy backend's timer, on a busy machine, wakes a
    // millisecond or more after its time, which it logs as an xrun) says nothing of the
    // program: it is pressed again, up to 8 more times.
    int stalled = 0;
    for (int press = 0; latencies.size() < 8 && press < 16; ++press) {
        // A little apart, so that the presses fall at different places in a cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * press));
        XTestFakeKeyEvent(x, one, True, 0);
        const jack_time_t pressed = jack_get_time();
        XFlush(x);
        XTestFakeKeyEvent(x, one, False, 0);
        XFlush(x);
        on = !on;
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + static_cast<int>(2 * periodUs / 1000)));
        // The first frame after the cycle running at the press that shows the new state: on,
        // any sound; off, a run of silent frames (the loop itself is never silent that long).
        const std::vector<CycleStamp> stamps = recorder.stamps();
        const Bytes sound = recording();
        std::size_t cycle = 0;
        while (cycle + 1 < stamps.size() && stamps[cycle + 1].usecs <= pressed) ++cycle;
        const auto frameAt = [&](std::size_t f) {
            return f * 4 + 4 <= sound.size() && (sound[4 * f] | sound[4 * f + 1] | sound[4 * f + 2] | sound[4 * f + 3]);
        };
        std::size_t changed = SIZE_MAX;
        for (std::size_t f = stamps[cycle].frame; f * 4 + 64 <= sound.size() && changed == SIZE_MAX; ++f) {
            if (on && frameAt(f)) changed = f;
            if (!on) {
                bool quiet = true;
                for (std::size_t k = 0; k < 16 && quiet; ++k) quiet = !frameAt(f + k);
                if (quiet) changed = f;
            }
        }
        ASSERT_NE(changed, SIZE_MAX) << "press " << press << " is never heard";
        std::size_t at = cycle;
        while (at + 1 < stamps.size() && stamps[at + 1].frame <= changed) ++at;
        // Every frame of a cycle reaches the port at once, when the recorder has the cycle.
        const double heard = static_cast<double>(stamps[at].usecs);
        bool late = false;
        for (std::size_t c = cycle + 1; c <= at + 1 && c < stamps.size(); ++c)
            late = late || static_cast<double>(stamps[c].usecs - stamps[c - 1].usecs) > periodUs + 500;
        if (late) {
            ++stalled;
            continue;
        }
        latencies.push_back((heard - static_cast<double>(pressed)) / 1000);
    }
    XCloseDisplay(x);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
    ASSERT_EQ(latencies.size(), 8u) << "the server's cycles came late around too many presses";
    std::sort(latencies.begin(), latencies.end());
    std::printf("key to sound at %u frames, %u Hz (%.2f ms): median %.2f ms, worst %.2f ms over %zu presses, %d "
                "pressed again after late cycles\n",
                period, rate, periodUs / 1000, latencies[latencies.size() / 2], latencies.back(), latencies.size(),
                stalled);
    // The bound holds for the median: the worst of a few presses is the figure ./bench.sh prints,
    // not a check, as one press can meet a late wake-up on a busy machine. A main loop that
    // slept out its 20 ms before reading a key would put the median far beyond it.
    EXPECT_LE(latencies[latencies.size() / 2], periodUs / 1000 + 2 + allowanceMs)
        << "keys wait longer than a period and 2 ms";
    EXPECT_GT(latencies.front(), -0.1) << "a change stamped before its key";
}

class KeyPeriods : public KeyToSound, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(KeyPeriods, AMuteKeyIsHeardWithinOnePeriodAnd2Ms) { pressAndListen(44100, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Periods, KeyPeriods, ::testing::Values(64u, 128u, 256u, 1024u),
                         [](const auto& info) { return std::to_string(info.param) + "frames"; });

// Through the resampler, whose converter runs ahead of the port by its filter: 59 frames at
// 48000 Hz (1.23 ms), reported as the ports' latency, on top of the period and 2 ms.
TEST_F(KeyToSound, At48000HzAMuteKeyIsHeardWithinOnePeriodAnd2MsAndTheConverterDelay) {
    pressAndListen(48000, 64, 59 / 48.0);
}
