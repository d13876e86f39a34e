// garnove-song render and stems in FLAC, Ogg and MP3, and the loop chunks of its WAV files, read
// back with libsndfile and loaded as a sample by SDL and by the instrument's loader.
#include "tests/cli/cliFixture.h"

#include <SDL.h>
#include <sndfile.h>

#include "audio/tempo.h"
#include "song/wavLoad.h"

namespace {

// The zero defaults double as the failure result: a file that does not open keeps format 0, which
// matches none of the SF_FORMAT_ values the tests expect.
struct Decoded {
    int format = 0; // libsndfile's major format, 0 when it does not open
    int channels = 0;
    int rate = 0;
    Bytes audio; // 16-bit little-endian frames
};

// Reads a file to its end through libsndfile, which converts whatever the codec holds to 16-bit
// samples, so that the bytes can be held against a WAV's audio.
Decoded decode(const fs::path& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr) return d;
    // The mask drops the subtype and byte order bits, so 16-bit FLAC compares equal to plain
    // SF_FORMAT_FLAC.
    d.format = info.format & SF_FORMAT_TYPEMASK;
    d.channels = info.channels;
    d.rate = info.samplerate;
    // sf_readf_short counts frames, not samples: 8192 frames of two channels need 16384 shorts,
    // and n frames read give n * 2 samples.
    std::vector<short> frames(8192 * 2);
    for (sf_count_t n; (n = sf_readf_short(sound, frames.data(), 8192)) > 0;)
        for (sf_count_t i = 0; i < n * 2; ++i) {
            // Low byte first, as a WAV stores it, whatever the machine's own order: -2 is 0xFFFE
            // and becomes FE FF.
            d.audio.push_back(static_cast<uint8_t>(frames[i] & 0xFF));
            d.audio.push_back(static_cast<uint8_t>((frames[i] >> 8) & 0xFF));
        }
    sf_close(sound);
    return d;
}

// A measure is a quarter of the loop. Dividing by 16 before multiplying by 4 rounds down to whole
// 4-byte frames: a loop of 100 bytes would give 24, where 100 / 4 gives 25 and splits a frame.
uint32_t smallMeasureBytes() { return loopLengthForTempo(smallTempo) / 16 * 4; }

using RenderFormats = ScratchFolder;

} // namespace

// FLAC holds the WAV render losslessly; Ogg and MP3 decode to the song's rate, two channels and
// its length (MP3's header tells the decoder the encoder's delay and padding).
TEST_F(RenderFormats, EveryFormatHoldsTheRender) {
    writeSmallSong(folder, 1);
    // The drum plays within the range rendered here, and a render that needs a missing sample ends
    // with status 2.
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"render", "song.lll", "song.wav"}, folder).status, 0);
    const Bytes wav = wavAudio(folder / "song.wav");
    // With no --measures the render runs from step 0 through the last step set, hence the + 1.
    // Checked first because the other formats are measured against this audio.
    ASSERT_EQ(wav.size(), (smallLastStep + 1) * smallMeasureBytes());

    struct Case {
        std::vector<std::string> args;
        const char* out;
        int format;
    };
    // The suffix picks the format in either letter case, and --format decides where the name has
    // no suffix or a contrary one: ogg.mp3 must hold Ogg.
    const Case cases[] = {
        {{"render", "song.lll", "song.flac"}, "song.flac", SF_FORMAT_FLAC},
        {{"render", "song.lll", "SONG.FLAC"}, "SONG.FLAC", SF_FORMAT_FLAC},
        {{"render", "song.lll", "flac-by-name", "--format", "flac"}, "flac-by-name", SF_FORMAT_FLAC},
        {{"render", "song.lll", "song.ogg"}, "song.ogg", SF_FORMAT_OGG},
        {{"render", "song.lll", "song.mp3"}, "song.mp3", SF_FORMAT_MPEG},
        {{"render", "--format=ogg", "song.lll", "ogg.mp3"}, "ogg.mp3", SF_FORMAT_OGG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ToolRun run = runTool(c.args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Decoded d = decode(folder / c.out);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 44100);
        if (c.format == SF_FORMAT_FLAC) {
            EXPECT_TRUE(sameAudio(d.audio, wav));
        } else {
            EXPECT_EQ(d.audio.size(), wav.size());
            // Silence of the right length would pass the size check, so at least one byte must
            // differ from zero. Empty audio fails here too, as 0 equals 0.
            EXPECT_NE(std::count(d.audio.begin(), d.audio.end(), 0), static_cast<std::ptrdiff_t>(d.audio.size()));
        }
    }
    // Any other suffix is a WAV; --format wav wins over a suffix.
    ASSERT_EQ(runTool({"render", "song.lll", "song.out"}, folder).status, 0);
    ASSERT_EQ(runTool({"render", "song.lll", "wav.flac", "--format", "wav"}, folder).status, 0);
    EXPECT_TRUE(sameAudio(wavAudio(folder / "song.out"), wav));
    EXPECT_TRUE(sameAudio(wavAudio(folder / "wav.flac"), wav));
}

// Renders the same stems twice, as WAV and as FLAC, and pairs them by name, so the format may
// change the suffix but neither the stem's name nor its samples.
TEST_F(RenderFormats, StemsTakeTheFormatAndItsSuffix) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"stems", "song.lll", "wav"}, folder).status, 0);
    const ToolRun run = runTool({"stems", "song.lll", "flac", "--format", "flac"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* stem : {"01-ramp", "02-loud_saw", "03-cut_up", "10-late", "drum"}) {
        SCOPED_TRACE(stem);
        const Decoded d = decode(folder / "flac" / (std::string(stem) + ".flac"));
        EXPECT_EQ(d.format, SF_FORMAT_FLAC);
        EXPECT_TRUE(sameAudio(d.audio, wavAudio(folder / "wav" / (std::string(stem) + ".wav"))));
    }
    // The loop above finds the stems it names; the count rules out extra files beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "flac"), fs::directory_iterator()), 5);
}

// No song is written here, yet status 1 and the usage text are expected, not the 2 of an
// unreadable file: arguments are judged before files are opened.
TEST_F(RenderFormats, FormatsItDoesNotKnowAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // Unlike a suffix, the value of --format is case-sensitive, so 'FLAC' is refused.
    const Case cases[] = {
        {{"render", "a.lll", "b.wav", "--format", "aiff"}, "--format takes wav, flac, ogg or mp3, not 'aiff'"},
        {{"render", "a.lll", "b.wav", "--format=FLAC"}, "--format takes wav, flac, ogg or mp3, not 'FLAC'"},
        {{"stems", "a.lll", "dir", "--format"}, "option '--format' needs a format"},
        {{"info", "a.lll", "--format", "wav"}, "unknown option '--format'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, 1);
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the usage text free to change.
        EXPECT_EQ(run.err.rfind(std::string("garnove-song: ") + c.problem + "\n\nUsage: garnove-song", 0), 0u)
            << run.err;
    }
}

// The smpl and acid chunks as libsndfile reads them, for a mixdown and for a stem, and the same
// files loaded as a sample: SDL's loader and the instrument's take them with the audio as it is.
TEST_F(RenderFormats, WavFilesCarryTheirLoopAndTempo) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"render", "song.lll", "mix.wav", "--from", "2", "--measures", "5"}, folder).status, 0);
    ASSERT_EQ(runTool({"stems", "song.lll", "stems", "--measures", "3"}, folder).status, 0);
    // Each file with its length in measures, from which the frames, beats and loop end below are
    // worked out.
    const std::pair<fs::path, uint32_t> files[] = {{folder / "mix.wav", 5}, {folder / "stems" / "drum.wav", 3}};
    for (const auto& [path, measures] : files) {
        SCOPED_TRACE(path.string());
        const Bytes audio = wavAudio(path);
        const uint32_t frames = measures * smallMeasureBytes() / 4;
        ASSERT_EQ(audio.size(), frames * 4u);

        SF_INFO info{};
        SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(info.frames, frames);
        SF_LOOP_INFO loop{};
        ASSERT_EQ(sf_command(sound, SFC_GET_LOOP_INFO, &loop, sizeof loop), SF_TRUE);
        EXPECT_EQ(loop.bpm, static_cast<double>(smallTempo));
        // Two beats to a measure, in 2/4 time: the mixdown's 5 measures make 10 beats, the stem's
        // 3 make 6.
        EXPECT_EQ(loop.num_beats, static_cast<int>(2 * measures));
        EXPECT_EQ(loop.time_sig_num, 2);
        EXPECT_EQ(loop.time_sig_den, 4);
        EXPECT_EQ(loop.loop_mode, SF_LOOP_FORWARD);
        SF_INSTRUMENT instrument{};
        ASSERT_EQ(sf_command(sound, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
        EXPECT_EQ(instrument.loop_count, 1);
        EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
        // Loop points count from the file's first frame, so the mixdown starts at 0 although it
        // was rendered from step 2.
        EXPECT_EQ(instrument.loops[0].start, 0u);
        EXPECT_EQ(instrument.loops[0].end, frames); // libsndfile gives the end past the last frame
        // A play count of 0 in a smpl chunk means the loop repeats without end.
        EXPECT_EQ(instrument.loops[0].count, 0u);
        sf_close(sound);

        SDL_AudioSpec spec{};
        Uint8* sdlAudio = nullptr;
        Uint32 sdlBytes = 0;
        // The 1 has SDL close the file itself, whether or not loading succeeds; the audio buffer
        // stays the caller's, to be released with SDL_FreeWAV.
        ASSERT_NE(SDL_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1, &spec, &sdlAudio, &sdlBytes), nullptr)
            << SDL_GetError();
        EXPECT_EQ(spec.freq, 44100);
        EXPECT_EQ(spec.format, AUDIO_S16LSB);
        EXPECT_EQ(spec.channels, 2);
        // Equal length as well as content shows that no bytes of the loop and tempo chunks were
        // taken for sound.
        EXPECT_TRUE(sameAudio(Bytes(sdlAudio, sdlAudio + sdlBytes), audio));
        SDL_FreeWAV(sdlAudio);

        uint8_t* loaded = nullptr;
        uint32_t loadedBytes = 0;
        // The loader hands over a buffer that the caller releases with std::free, not with SDL's
        // function.
        ASSERT_TRUE(loadWavFile(path.c_str(), &loaded, &loadedBytes));
        EXPECT_TRUE(sameAudio(Bytes(loaded, loaded + loadedBytes), audio));
        std::free(loaded);
    }
}
