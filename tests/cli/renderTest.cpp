// garnove-song render and stems, run as real processes, against the instrument itself: started
// up in this process, the song loaded at its prompt's step, the sequencer started by its keys,
// and its callback called as the audio device calls it.
#include "tests/cli/cliFixture.h"

#include <set>

#include <sys/stat.h>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "app/songCommands.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "cli/songTool.h"
#include "cli/stemFiles.h"
#include "song/samples.h"
#include "song/songFile.h"

namespace {

constexpr uint32_t deviceBuffer = 32768;

// The callback's output for `bytes` bytes, asked for in device buffers, each handed over silent
// and with the audio lock held, as the device does.
Bytes playCallback(uint64_t bytes) {
    Bytes out;
    Bytes buffer(deviceBuffer);
    while (out.size() < bytes) {
        std::fill(buffer.begin(), buffer.end(), 0);
        SDL_LockAudio();
        callback(nullptr, buffer.data(), static_cast<int>(deviceBuffer));
        SDL_UnlockAudio();
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(deviceBuffer, bytes - out.size()));
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

// The song loaded the instrument's way without a device: start-up's record and tempo, then the
// load command's steps for the typed name "song". The audio lock does nothing with no device.
void loadLikeTheInstrument(const fs::path& folder) {
    ASSERT_EQ(chdir(folder.c_str()), 0);
    song.tempo = startTempo;
    applyTrackDefaults();
    ASSERT_TRUE(loadDrumSample());
    changeTempo(startTempo);
    loadSongFrom("song");
}

// Track `track` alone at each step of the range, worked out sample by sample from its loop:
// a measure of silence plus the loop's quarter at the track's volume, clipped.
Bytes premixAlone(int track, uint32_t from, uint32_t measures) {
    const uint32_t m = measureBytes();
    Bytes out(uint64_t{measures} * m, 0);
    const int volume = song.tracks[track].volume;
    for (uint32_t k = 0; k < measures; ++k) {
        const uint32_t step = from + k;
        if (song.tracks[track].pattern[step % patternSteps] == 0) continue;
        const uint8_t* quarter = loop[track] + (step % 4) * m;
        for (uint32_t i = 0; i + 1 < m; i += 2) {
            int16_t source;
            std::memcpy(&source, quarter + i, 2);
            const auto value = static_cast<int16_t>(std::clamp(source * volume / 128, -32768, 32767));
            std::memcpy(&out[uint64_t{k} * m + i], &value, 2);
        }
    }
    return out;
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool reachesTheLimit(const Bytes& audio) {
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2)
        if (sampleOf(audio, i) == 32767 || sampleOf(audio, i) == -32768) return true;
    return false;
}

using SongTool = ScratchFolder;

} // namespace

// The loud song clips in the mix; renders from step 0 by space and from step 5 by the play key
// at the cursor, short and long, past the song's last step.
TEST_F(SongTool, RenderIsWhatTheInstrumentPlaysByteForByte) {
    writeSmallSong(folder, 12);
    writeWav(folder / "drum_sample.wav", drumFixture());
    fs::copy_file(fs::path(GARNOVE_RUN_DIR) / "fixedsys.ttf", folder / "fixedsys.ttf");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* out;
        uint32_t from;
        uint32_t measures;
    };
    const Case cases[] = {
        {"space, through the last step", {"render", "song.lll", "all.wav"}, "all.wav", 0, smallLastStep + 1},
        {"space, three measures", {"render", "song.lll", "three.wav", "--measures", "3"}, "three.wav", 0, 3},
        {"play key at step 5, past the end",
         {"render", "song.lll", "late.wav", "--from=5", "--measures", "9"},
         "late.wav",
         5,
         9},
        {"play key at step 2, options first",
         {"render", "--measures", "4", "--from", "2", "song.lll", "two.wav"},
         "two.wav",
         2,
         4},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.name;
    }

    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(startUp(), startedUp);
    // From here the test is the audio device: it calls the callback itself.
    SDL_PauseAudio(1);
    loadSongFrom("song");
    ASSERT_EQ(song.tempo, smallTempo);
    bool clipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from == 0) {
            handleKey(SDLK_SPACE);
        } else {
            cursorCol = columnFirstStep + static_cast<int>(c.from);
            handleKey(SDLK_BACKQUOTE);
        }
        ASSERT_TRUE(playing.load());
        const Bytes instrument = playCallback(uint64_t{c.measures} * measureBytes());
        handleKey(SDLK_SPACE); // stop and rewind
        ASSERT_FALSE(playing.load());
        const Bytes rendered = wavAudio(folder / c.out);
        EXPECT_TRUE(sameAudio(rendered, instrument));
        clipped = clipped || reachesTheLimit(instrument);
    }
    EXPECT_TRUE(clipped) << "the loud song clips where two loud tracks meet";
    shutDown();
}

TEST_F(SongTool, StemsAreEachSoundingTrackAlone) {
    writeSmallSong(folder, 12);
    writeWav(folder / "drum_sample.wav", drumFixture());
    const ToolRun run = runTool({"stems", "song.lll", "stems", "--from", "1", "--measures", "8"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Not tracks 4 ("muted", volume 0), 5 (an empty slot), 6 (only on); "cut/up" is kept to
    // the characters a file name may safely hold.
    const std::set<std::string> want = {"01-ramp.wav", "02-loud_saw.wav", "03-cut_up.wav", "10-late.wav", "drum.wav"};
    EXPECT_EQ(filesIn(folder / "stems"), want);

    loadLikeTheInstrument(folder);
    const std::pair<const char*, int> stems[] = {
        {"01-ramp.wav", 0}, {"02-loud_saw.wav", 1}, {"03-cut_up.wav", 2}, {"10-late.wav", 9}, {"drum.wav", drumTrack}};
    for (const auto& [file, track] : stems) {
        SCOPED_TRACE(file);
        const Bytes expected = premixAlone(track, 1, 8);
        EXPECT_TRUE(sameAudio(wavAudio(folder / "stems" / file), expected));
        EXPECT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<std::ptrdiff_t>(expected.size()));
    }
}

// Where nothing clips, the stems add up to the mixdown exactly.
TEST_F(SongTool, QuietStemsSumToTheMixdown) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(runTool({"render", "song.lll", "mix.wav"}, folder).status, 0);
    ASSERT_EQ(runTool({"stems", "song.lll", "stems"}, folder).status, 0);
    const Bytes mix = wavAudio(folder / "mix.wav");
    ASSERT_FALSE(reachesTheLimit(mix));
    std::vector<int> sum(mix.size() / 2, 0);
    for (const std::string& file : filesIn(folder / "stems")) {
        const Bytes stem = wavAudio(folder / "stems" / file);
        ASSERT_EQ(stem.size(), mix.size()) << file;
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += sampleOf(stem, 2 * i);
    }
    EXPECT_EQ(filesIn(folder / "stems").size(), 5u);
    for (std::size_t i = 0; i < sum.size(); ++i) ASSERT_EQ(sum[i], sampleOf(mix, 2 * i)) << "sample " << i;
}

// A file that the range needs must be there; one that nothing in the range plays may be missing.
TEST_F(SongTool, MissingSamplesMatterOnlyWhereTheyPlay) {
    struct Case {
        const char* name;
        bool withDrum;
        const char* removed; // a sample file taken away, or null
        bool garbled;        // put back as a file that is no WAV
        std::vector<std::string> args;
        int status;
        const char* mentions; // in the one error line
    };
    const Case cases[] = {
        {"drum sample missing, drum plays",
         false,
         nullptr,
         false,
         {"render", "song.lll", "out.wav"},
         2,
         "drum_sample.wav: not found"},
        {"drum sample missing, not in range",
         false,
         nullptr,
         false,
         {"render", "song.lll", "out.wav", "--from", "4"},
         0,
         ""},
        {"sample of a playing track",
         true,
         "alt.wav",
         false,
         {"render", "song.lll", "out.wav"},
         2,
         "alt.wav: not found"},
        {"sample of a playing track, stems", true, "alt.wav", false, {"stems", "song.lll", "out"}, 2, "track 3"},
        {"sample only before the range",
         true,
         "alt.wav",
         false,
         {"render", "song.lll", "out.wav", "--from", "5"},
         0,
         ""},
        {"sample that is no WAV", true, "ramp.wav", true, {"render", "song.lll", "out.wav"}, 2, "not readable as WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeSmallSong(folder, 1);
        if (c.withDrum) writeWav(folder / "drum_sample.wav", drumFixture());
        if (c.removed) fs::remove(folder / c.removed);
        if (c.garbled) std::ofstream(folder / c.removed) << "not a sound";
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(wavAudio(folder / "out.wav").empty());
            continue;
        }
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// A FIFO where a file should be is refused at once, never waited on.
TEST_F(SongTool, AFifoIsAFileThatCannotBeRead) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    fs::remove(folder / "alt.wav");
    ASSERT_EQ(mkfifo((folder / "alt.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "pipe.lll").c_str(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {{{"render", "song.lll", "out.wav"}, "alt.wav"}, {{"render", "pipe.lll", "out.wav"}, "pipe.lll"}};
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
    }
}

// Beside the song first, then the current folder, for the samples and the drum sample alike.
TEST_F(SongTool, FilesBesideTheSongComeFirst) {
    const fs::path songFolder = folder / "song";
    fs::create_directories(songFolder);
    writeSmallSong(songFolder, 1);
    writeWav(songFolder / "drum_sample.wav", drumFixture());
    // Other sounds by the same names in the current folder.
    writeWav(folder / "ramp.wav", sampleFixture(90000, 5, 3));
    writeWav(folder / "saw.wav", sampleFixture(200000, 6, 3));
    writeWav(folder / "alt.wav", sampleFixture(70000, 7, 3));
    writeWav(folder / "drum_sample.wav", sampleFixture(11025, 8, 3));

    ASSERT_EQ(runTool({"render", "song/song.lll", "from-outside.wav"}, folder).status, 0);
    ASSERT_EQ(runTool({"render", "song.lll", "from-inside.wav"}, songFolder).status, 0);
    EXPECT_TRUE(sameAudio(wavAudio(folder / "from-outside.wav"), wavAudio(songFolder / "from-inside.wav")));

    // Without them beside the song, the current folder's are used.
    for (const char* name : {"ramp.wav", "saw.wav", "alt.wav", "drum_sample.wav"}) fs::remove(songFolder / name);
    fs::copy_file(songFolder / "song.lll", folder / "song.lll");
    ASSERT_EQ(runTool({"render", "song/song.lll", "current.wav"}, folder).status, 0);
    ASSERT_EQ(runTool({"render", "song.lll", "here.wav"}, folder).status, 0);
    EXPECT_TRUE(sameAudio(wavAudio(folder / "current.wav"), wavAudio(folder / "here.wav")));
    EXPECT_FALSE(sameAudio(wavAudio(folder / "current.wav"), wavAudio(folder / "from-outside.wav")));
}

TEST_F(SongTool, OutputsThatCannotBeWritten) {
    writeSmallSong(folder, 1);
    writeWav(folder / "drum_sample.wav", drumFixture());
    std::ofstream(folder / "plain") << "a file, not a folder";
    fs::create_directories(folder / "taken.wav");
    // Each names the output it cannot write as its third argument.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::string sawByAnotherName = "./../" + folder.filename().string() + "/saw.wav";
    const Case cases[] = {
        {"render into a missing folder", {"render", "song.lll", "missing/out.wav"}},
        {"render over a folder", {"render", "song.lll", "taken.wav"}},
        {"stems into a file", {"stems", "song.lll", "plain"}},
        {"stems below a file", {"stems", "song.lll", "plain/stems"}},
        {"render over the song", {"render", "song.lll", "song.lll"}},
        {"render over a sample, by another name", {"render", "song.lll", sawByAnotherName}},
    };
    const Bytes songBefore = fileBytes(folder / "song.lll");
    const Bytes sampleBefore = fileBytes(folder / "saw.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.args, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("garnove-song: " + c.args[2] + ": ", 0), 0u) << run.err;
    }
    // Nothing half-written is left behind.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".garnove"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::is_directory(folder / "taken.wav"));
    EXPECT_EQ(fileBytes(folder / "song.lll"), songBefore);
    EXPECT_EQ(fileBytes(folder / "saw.wav"), sampleBefore);
}

// A render longer than a WAV file holds is refused as a usage error before anything is written;
// a song with no step set needs --measures, and then renders silence.
TEST_F(SongTool, RangesTheSongCannotGive) {
    writeWav(folder / "drum_sample.wav", drumFixture());
    Song empty = smallSongRecord();
    for (Track& t : empty.tracks) std::memset(t.pattern, 0, patternSteps);
    writeSongRecord(folder / "empty.lll", empty);
    writeSmallSong(folder, 1);

    ToolRun run = runTool({"render", "song.lll", "out.wav", "--measures", "4294967295"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Usage: garnove-song render"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav"));

    for (const char* command : {"render", "stems"}) {
        SCOPED_TRACE(command);
        run = runTool({command, "empty.lll", "out"}, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find("empty.lll: "), std::string::npos) << run.err;
        run = runTool({command, "song.lll", "out", "--from", "8"}, folder);
        EXPECT_EQ(run.status, 2) << "nothing is set from step 8 on";
    }
    run = runTool({"render", "empty.lll", "silent.wav", "--measures", "2"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes silent = wavAudio(folder / "silent.wav");
    EXPECT_EQ(silent.size(), 2u * (loopLengthForTempo(smallTempo) / 16 * 4));
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), static_cast<std::ptrdiff_t>(silent.size()));
}

// The stems rendered side by side are the stems rendered one after the other, byte for byte.
// Not for Ogg Vorbis, whose stream serial number is random, nor for MP3, whose encoder as
// libsndfile's short frames feed it today does not give the same bytes twice even one by one.
TEST_F(SongTool, StemsSideBySideAreTheSameFiles) {
    writeSmallSong(folder, 12);
    writeWav(folder / "drum_sample.wav", drumFixture());
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const char* format : {"wav", "flac"}) {
        SCOPED_TRACE(format);
        for (int workers : {1, 4}) {
            stemWorkerLimit = workers;
            const std::string out = "stems" + std::to_string(workers);
            std::vector<std::string> words = {"garnove-song", "stems", "song.lll", out, "--format", format};
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            EXPECT_EQ(songToolMain(static_cast<int>(argv.size()), argv.data()), exitDone);
        }
        stemWorkerLimit = 0;
        const std::set<std::string> names = filesIn(folder / "stems1");
        EXPECT_EQ(names.size(), 5u);
        EXPECT_EQ(filesIn(folder / "stems4"), names);
        for (const std::string& name : names)
            EXPECT_EQ(fileBytes(folder / "stems4" / name), fileBytes(folder / "stems1" / name)) << name;
        fs::remove_all(folder / "stems1");
        fs::remove_all(folder / "stems4");
    }
}
