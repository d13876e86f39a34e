// The real program heard through a real sound server, as on a desktop: the demo and a
// performance passage through SDL's pulse driver and through ALSA, a server that resamples,
// and start-up with no server at all.
#include "tests/pulse/soundServer.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

#include "audio/loops.h"
#include "song/song.h"
#include "tests/e2e/reference.h"

namespace {

// Each scenario is played once by each route.
class ThroughServer : public SoundServer {
protected:
    void playDemo(Route route);
    // A server, its monitor and the program, the demo loaded and started; `aboutAMeasure` gets
    // the bytes of a measure at the demo's tempo, a frame over.
    void startTheDemo(Route route, std::size_t& aboutAMeasure) {
        Song demo;
        ASSERT_NO_FATAL_FAILURE(copyDemo(demo));
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(startMonitor());
        ASSERT_TRUE(startWithSettledWindow(programEnvironment(route)));
        ASSERT_TRUE(answerAndSee("l", "demo", "demo.lll")) << "the demo did not load";
        keys({"space"});
        aboutAMeasure = static_cast<std::size_t>(120.0 / demo.tempo * 44100 * 4) + 4;
    }
    void playPerformance(Route route);
    void playToneAt48kHz(Route route);
    void loseTheServer(Route route);
    // The window's title, without its line end.
    std::string title() {
        std::string name = tool({"xdotool", "getwindowname", window});
        return name.substr(0, name.find('\n'));
    }
    // Whether the title becomes `expected` within `seconds`.
    bool titleBecomes(const std::string& expected, double seconds) {
        for (int tries = 0; tries < seconds * 20; ++tries) {
            if (title() == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Answers the prompt that `key` opens with `text`, typed at a person's pace (sdl12-compat
    // under load loses keys typed 25 ms apart); whether `shows` then stands on the screen.
    bool answerAndSee(const std::string& key, const std::string& text, const char* shows) {
        keys({key});
        for (char c : text) keys({std::string(1, c)});
        keys({"Return"});
        return screenShows(shows);
    }
    // Whether `text` stands on the screen within ten seconds.
    bool screenShows(const char* text) {
        for (int tries = 0; tries < 100; ++tries) {
            if (imageShowsText(capture(), text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// The recording from its first sound on.
Bytes fromFirstSound(const Bytes& recorded) {
    return Bytes(recorded.begin() + static_cast<long>(firstSoundingFrame(recorded)), recorded.end());
}

// Left-channel samples of 16-bit stereo `pcm`, from frame `from`, `count` of them.
std::vector<double> leftChannel(const Bytes& pcm, std::size_t from, std::size_t count) {
    std::vector<double> out;
    for (std::size_t f = from; f < from + count && f * 4 + 1 < pcm.size(); ++f)
        out.push_back(static_cast<int16_t>(pcm[f * 4] | pcm[f * 4 + 1] << 8));
    return out;
}

} // namespace

void ThroughServer::playDemo(Route route) {
    const int measures = 6;
    std::size_t aboutAMeasure = 0;
    ASSERT_NO_FATAL_FAILURE(startTheDemo(route, aboutAMeasure));
    waitForSound((measures + 1) * aboutAMeasure, measures * 3 + 10);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    const std::size_t length = static_cast<std::size_t>(measures) * measureBytes();
    Bytes expected = engineBuffers(length / deviceBufferBytes + 2);
    Bytes played = fromFirstSound(recording());
    expected = fromFirstSound(expected);
    ASSERT_GE(played.size(), length) << "the recording holds less than " << measures << " measures of sound";
    EXPECT_EQ(firstDifference(played, expected, length), "")
        << "through " << routeName(route) << ", the recording is not the engine's sound";
}

// Performance mode through the server: the mute keys take effect from a device buffer on (or a
// measure end inside one), whatever size the driver's buffers have, and what is heard between
// them is exactly the tracks that are on.
void ThroughServer::playPerformance(Route route) {
    const uint32_t yellow = 0xFFFF00, magenta = 0xFF00FF;
    const std::vector<Stretch> stretches = {
        {{0, drumTrack}, "1", {"track 1 \"OFF\"", 43, 6, magenta}},
        {{drumTrack}, "k", {"drum channel \"OFF\"", 43, 46, magenta}},
        {{}, "1", {"track 1 \"ON \"", 43, 6, yellow}},
        {{0}, nullptr, {}},
    };
    Bytes drum = drumSignal();
    Bytes loopa = loopSignal(8 * 44100);
    writeWav(path("drum_sample.wav"), drum);
    writeWav(path("loopa.wav"), loopa);
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    ASSERT_TRUE(startWithSettledWindow(programEnvironment(route)));
    ASSERT_TRUE(answerAndSee("F1", "loopa", "loopa.wav")) << "the sample did not load";
    keys({"equal", "minus", "1", "m"}); // the loops from the sample, track 1 on, performance mode
    waitForCells({{"track 1 \"ON \"", 43, 6, yellow}});
    ASSERT_NO_FATAL_FAILURE(playStretches(stretches, 6));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    // Each stretch's sound as one stream from the switch to performance mode, which starts at
    // the top of a measure with the measure counter at 5.
    Song record = refFreshSong();
    Bytes slots[slotCount] = {loopa};
    std::vector<RefTrack> tracks = refTracks(record, slots, drum);
    const uint32_t loopLength = refLoopLength(120), measureLength = refMeasure(loopLength);
    Bytes played = fromFirstSound(recording());
    // The mode switch writes the mode before its rewind takes the audio lock, so a callback
    // between the two may play the top of the measure once before the rewind starts it again:
    // the walk starts at the last such restart.
    Bytes top(measureLength, 0);
    refPerformance(top.data(), tracks, stretches[0].on, 5 & 3, 0, measureLength, loopLength);
    const std::size_t probe = 16384;
    for (std::size_t at = 4; at <= 4 * deviceBufferBytes && at + probe <= played.size(); at += 4) {
        if (std::memcmp(played.data() + at, top.data(), probe) != 0) continue;
        EXPECT_EQ(std::memcmp(played.data(), top.data(), at), 0) << "the sound before the restart at byte " << at;
        played.erase(played.begin(), played.begin() + static_cast<long>(at));
        at = 0;
    }
    std::vector<Bytes> streams;
    for (const Stretch& s : stretches) {
        Bytes stream(played.size(), 0);
        for (std::size_t at = 0, measure = 5; at < stream.size(); at += measureLength, ++measure)
            refPerformance(stream.data() + at, tracks, s.on, measure & 3, 0,
                           static_cast<uint32_t>(std::min<std::size_t>(measureLength, stream.size() - at)), loopLength);
        streams.push_back(std::move(stream));
    }
    // Walk the recording frame by frame: it follows one stretch until it agrees with a later one
    // (for a run of frames), until the last stretch ends, at the program's end, in silence.
    std::size_t current = 0, frame = 0, frames = played.size() / 4, heardFrom = 0;
    std::vector<std::size_t> switches;
    auto agrees = [&](std::size_t stretch, std::size_t from, std::size_t count) {
        std::size_t bytes = std::min(count, frames - from) * 4;
        return std::memcmp(played.data() + from * 4, streams[stretch].data() + from * 4, bytes) == 0;
    };
    for (; frame < frames; ++frame) {
        if (agrees(current, frame, 1)) continue;
        std::size_t next = current + 1;
        while (next < stretches.size() && !agrees(next, frame, 256)) ++next;
        if (next == stretches.size()) break;
        EXPECT_GT(frame - heardFrom, 4096u)
            << "stretch " << current << " is heard for only " << frame - heardFrom << " frames";
        current = next, heardFrom = frame;
        switches.push_back(frame * 4);
    }
    ASSERT_EQ(current, stretches.size() - 1)
        << "at byte " << frame * 4 << " the recording is none of the stretches from stretch " << current << " on";
    Bytes rest(played.begin() + static_cast<long>(frame * 4), played.end());
    EXPECT_EQ(firstSoundingFrame(rest), rest.size())
        << "after the last stretch, at byte " << frame * 4 << ", comes no silence";
    EXPECT_GT(frame - heardFrom, 4096u) << "the last stretch is hardly heard";
    std::size_t unit = 0;
    for (std::size_t at : switches)
        if (at % measureLength != 0) unit = std::gcd(unit, at);
    std::printf("through %s the keys took effect at bytes", routeName(route));
    for (std::size_t at : switches) std::printf(" %zu", at);
    std::printf(" (all multiples of %zu bytes, or measure ends)\n", unit);
}

// A server at 48 kHz resamples the program's 44100 Hz stream: a 1 kHz tone keeps its pitch and
// its level.
void ThroughServer::playToneAt48kHz(Route route) {
    const int rate = 48000;
    const double amplitude = 12000, pi = 3.14159265358979323846;
    Bytes tone;
    for (int i = 0; i < 2 * 44100; ++i) {
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * 1000 * i / 44100.0)));
        for (int channel = 0; channel < 2; ++channel)
            tone.push_back(static_cast<uint8_t>(v)),
                tone.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    writeWav(path("tone.wav"), tone);
    writeWav(path("drum_sample.wav"), Bytes(4 * 1024, 0));
    copyFromRunDir("fixedsys.ttf");
    ASSERT_NO_FATAL_FAILURE(startServer(rate));
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    ASSERT_TRUE(startWithSettledWindow(programEnvironment(route)));
    ASSERT_TRUE(answerAndSee("F1", "tone", "tone.wav")) << "the tone did not load";
    keys({"equal", "minus", "1", "m"}); // the loops from the tone, track 1 on, performance mode
    waitForRecording(recordingSize() + 3 * rate * 4);
    std::string sinks = serverTool({"pactl", "list", "short", "sinks"});
    std::string inputs = serverTool({"pactl", "list", "short", "sink-inputs"});
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_NE(sinks.find("48000Hz"), std::string::npos) << "the sink does not run at 48 kHz:\n" << sinks;
    EXPECT_NE(inputs.find("44100Hz"), std::string::npos) << "the program's stream is not at 44100 Hz:\n" << inputs;

    // One and a half seconds from a tenth of a second after the first sound; each slice of the
    // loop is a whole second of the tone, so the loop holds it without a seam.
    Bytes played = fromFirstSound(recording());
    std::vector<double> left = leftChannel(played, rate / 10, rate * 3 / 2);
    ASSERT_EQ(left.size(), static_cast<std::size_t>(rate * 3 / 2)) << "the recording is too short";
    // Pitch from the upward zero crossings, each placed between its two samples.
    std::vector<double> crossings;
    for (std::size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < 0 && left[i] >= 0)
            crossings.push_back(static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]));
    ASSERT_GT(crossings.size(), 100u) << "no tone in the recording";
    double frequency = (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
    EXPECT_NEAR(frequency, 1000, 5) << "the tone plays at " << frequency << " Hz";
    // Level: the loops are rendered at 80/128 of the sample.
    double sum = 0;
    for (double v : left) sum += v * v;
    double rms = std::sqrt(sum / left.size()), expectedRms = amplitude * 80 / 128 / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(rms / expectedRms), 0, 0.5) << "the tone's level is " << rms << ", not " << expectedRms;
}

// The sound server goes away while the demo plays (it crashes, or the user restarts it): the
// program says so once, its title says " - no sound", keys and saves go on; a suspended sink
// before that, which only waits, is no loss. Once a new server is up the program opens the
// device again by itself and plays the demo on from where it was.
void ThroughServer::loseTheServer(Route route) {
    std::size_t aboutAMeasure = 0;
    ASSERT_NO_FATAL_FAILURE(startTheDemo(route, aboutAMeasure));
    waitForSound(2 * aboutAMeasure, 20);

    serverTool({"pactl", "suspend-sink", "out", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    serverTool({"pactl", "suspend-sink", "out", "0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(programErrors().find("sound device lost"), std::string::npos) << "a suspended sink counts as lost";
    EXPECT_EQ(title(), "G A R N O V E");

    // The server crashes; what it recorded is kept aside.
    kill(server, SIGKILL);
    EXPECT_NE(awaitExit(server, 10), -1000);
    server = -1;
    stopChild(monitor);
    std::filesystem::rename(path("sound.raw"), path("before.raw"));
    const std::string line = "AudioMixer, sound device lost: ";
    std::string errors;
    for (int tries = 0; tries < 100 && errors.find(line) == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        errors = programErrors();
    }
    std::size_t at = errors.find(line);
    ASSERT_NE(at, std::string::npos) << "no line on standard error:\n" << errors;
    EXPECT_TRUE(at == 0 || errors[at - 1] == '\n') << errors;
    EXPECT_TRUE(titleBecomes("G A R N O V E - no sound", 5)) << "the title is " << title();
    // Keys and saves go on without sound: the song saved then is the loaded demo.
    answerPrompt("s", "nosound");
    waitForFileSize("nosound.lll", songBytes);
    EXPECT_EQ(readFile(path("nosound.lll")), readFile(path("demo.lll")));
    ASSERT_TRUE(programRunning());
    // Tried again every two seconds while no server answers: still one line.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    errors = programErrors();
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << "more than one line:\n" << errors;

    // A new server: within 3 s its sink holds the demo again.
    ASSERT_NO_FATAL_FAILURE(startServer());
    auto up = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    double heardAfter = -1;
    while (heardAfter < 0) {
        Bytes recorded = recording();
        double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - up).count();
        if (firstSoundingFrame(recorded) < recorded.size()) heardAfter = since;
        else if (since > 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(heardAfter, 0) << "no sound from the new server within 10 s";
    EXPECT_LE(heardAfter, 3.0) << "the sound came back " << heardAfter << " s after the new server";
    std::printf("through %s the sound came back %.2f s after the new server was up\n", routeName(route), heardAfter);
    EXPECT_TRUE(titleBecomes("G A R N O V E", 3)) << "the title is " << title();
    const std::size_t compared = 176400; // a second of the demo
    waitForSound(compared + 8192, 10);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    // What the new server heard is the demo played on: a stretch of the engine's sound from a
    // frame on, not the demo from its start.
    ASSERT_NO_FATAL_FAILURE(engineStartsDemo());
    Bytes expected = engineBuffers(40 * measureBytes() / deviceBufferBytes);
    Bytes again = fromFirstSound(recording());
    ASSERT_GE(again.size(), compared);
    std::size_t from = expected.size();
    for (std::size_t p = 0; p + compared <= expected.size(); p += 4) {
        if (std::memcmp(expected.data() + p, again.data(), compared) == 0) {
            from = p;
            break;
        }
    }
    ASSERT_NE(from, expected.size()) << "the sound after the new server is no stretch of the demo";
    Bytes before = fromFirstSound(readFile(path("before.raw")));
    EXPECT_GE(from, std::min(before.size(), 2 * aboutAMeasure)) << "the demo started again instead of playing on";
    std::printf("through %s the demo played on from byte %zu of its sound\n", routeName(route), from);
}

TEST_F(ThroughServer, ALostServerIsSaidAndTheSoundComesBackWithANewOneThroughPulse) { loseTheServer(Route::pulse); }
TEST_F(ThroughServer, ALostServerIsSaidAndTheSoundComesBackWithANewOneThroughAlsa) { loseTheServer(Route::alsa); }

TEST_F(ThroughServer, DemoPlaysAsTheEngineDoesThroughPulse) { playDemo(Route::pulse); }
TEST_F(ThroughServer, DemoPlaysAsTheEngineDoesThroughAlsa) { playDemo(Route::alsa); }
TEST_F(ThroughServer, PerformanceHearsTheTracksThatAreOnThroughPulse) { playPerformance(Route::pulse); }
TEST_F(ThroughServer, PerformanceHearsTheTracksThatAreOnThroughAlsa) { playPerformance(Route::alsa); }
TEST_F(ThroughServer, ServerAt48kHzKeepsPitchAndLevelThroughPulse) { playToneAt48kHz(Route::pulse); }
TEST_F(ThroughServer, ServerAt48kHzKeepsPitchAndLevelThroughAlsa) { playToneAt48kHz(Route::alsa); }

// With no server running the program ends at start-up with its audio line and status 1, by
// SDL's own choice of driver as by either route.
TEST_F(SoundServer, WithNoServerStartUpFailsWithTheAudioLine) {
    writeWav(path("drum_sample.wav"), drumSignal());
    copyFromRunDir("fixedsys.ttf");
    struct Case {
        const char* what;
        std::string driver;
    };
    for (const Case& c : {Case{"SDL's own choice", "SDL_AUDIODRIVER"},
                          Case{"SDL's pulse driver", "SDL_AUDIODRIVER=pulse"}, Case{"ALSA", "SDL_AUDIODRIVER=alsa"}}) {
        std::vector<std::string> env = programEnvironment(Route::pulse);
        env.push_back(c.driver);
        startProgram(env);
        EXPECT_EQ(waitForExit(), 1) << c.what;
        std::string errors = programErrors(), output = programOutput();
        std::size_t line = errors.find("AudioMixer, Unable to open audio: ");
        // sdl12-compat opens its pulse driver in SDL_Init already: that start-up line instead.
        bool atInit =
            onSdl12Compat() && c.driver == "SDL_AUDIODRIVER=pulse" && output.rfind("Unable to init SDL: ", 0) == 0;
        EXPECT_TRUE(atInit || (line != std::string::npos && (line == 0 || errors[line - 1] == '\n')))
            << c.what << ": no audio line\nstandard error:\n"
            << errors << "standard output:\n"
            << output;
        if (!atInit) {
            EXPECT_EQ(output, "") << c.what;
        }
    }
}
