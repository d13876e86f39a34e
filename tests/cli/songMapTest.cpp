// garnove-song map, its PNG read back with cairo: the picture's size, the blocks at the pixels of
// their steps, the waveform flat where the render is silent, and the errors.
#include "tests/cli/cliFixture.h"

#include <cmath>

#include <cairo.h>

#include "cli/songMap.h"

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture readPng(const fs::path& path) {
    Picture p;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        p.width = cairo_image_surface_get_width(surface);
        p.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t v;
                std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + 4 * x, 4);
                p.pixels.push_back(v & 0xFFFFFF);
            }
    }
    cairo_surface_destroy(surface);
    return p;
}

class SongMap : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        writeSmallSong(folder, 1);
        writeWav(folder / "drum_sample.wav", drumFixture());
        fs::copy_file(fs::path(GARNOVE_RUN_DIR) / mapFontFile, folder / mapFontFile);
    }
    Picture map(const std::vector<std::string>& args) {
        std::vector<std::string> line = {"map", "song.lll", "map.png"};
        line.insert(line.end(), args.begin(), args.end());
        const ToolRun run = runTool(line, folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return readPng(folder / "map.png");
    }
};

// The lanes of the small song, top to bottom: its sounding tracks in order, the drum channel
// last, as {track, slot}.
const std::vector<std::pair<int, int>> smallLanes = {{0, 0}, {1, 1}, {2, 2}, {9, 1}, {drumTrack, -1}};

} // namespace

TEST_F(SongMap, SizeFollowsLanesAndSteps) {
    struct Case {
        std::vector<std::string> args;
        int lanes;
        uint32_t measures;
    };
    const Case cases[] = {
        {{}, 5, 8},
        {{"--measures", "16"}, 5, 16},
        {{"--from", "4", "--measures", "4"}, 3, 4}, // loud saw, cut/up, late
        {{"--from", "5", "--measures", "1"}, 1, 1}, // loud saw alone
        {{"--measures", "256"}, 5, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measures);
        const Picture p = map(c.args);
        const MapLayout l = mapLayout(c.lanes, c.measures);
        EXPECT_EQ(p.width, l.width);
        EXPECT_EQ(p.height, l.height);
    }
    // A lane more is a lane's height more; a step more is a step's width more, while steps
    // keep their width, and long ranges have narrower steps.
    EXPECT_EQ(mapLayout(6, 8).height - mapLayout(5, 8).height, mapLayout(5, 8).laneHeight);
    EXPECT_EQ(mapLayout(5, 16).width - mapLayout(5, 8).width, 8 * 16);
    EXPECT_EQ(mapLayout(5, 8).width, mapLayout(1, 8).width);
    EXPECT_EQ(mapLayout(5, 256).stepPixels, 4);
    EXPECT_EQ(mapLayout(5, 1024).stepPixels, 1);
    EXPECT_EQ(mapLayout(5, 8192).width - mapLayout(5, 4096).width, 4096);
}

TEST_F(SongMap, BlocksSitAtTheirSteps) {
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 8}, {3, 5}, {1, 200}};
    const Song record = smallSongRecord();
    for (const auto& [from, measures] : ranges) {
        SCOPED_TRACE(std::to_string(from) + "+" + std::to_string(measures));
        const Picture p = map({"--from", std::to_string(from), "--measures", std::to_string(measures)});
        std::vector<std::pair<int, int>> lanes;
        for (const auto& lane : smallLanes) {
            bool set = false;
            for (uint32_t k = 0; k < measures; ++k) set = set || record.tracks[lane.first].pattern[(from + k) % 1024];
            if (set) lanes.push_back(lane);
        }
        const MapLayout l = mapLayout(static_cast<int>(lanes.size()), measures);
        ASSERT_EQ(p.width, l.width);
        ASSERT_EQ(p.height, l.height);
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const auto [track, slot] = lanes[i];
            const uint32_t block = slot < 0 ? mapDrumBlockColour : mapBlockColour(slot);
            const uint32_t lane = slot < 0 ? mapDrumLaneColour : mapLaneColour(slot);
            const int y = l.laneTop + static_cast<int>(i) * l.laneHeight + l.laneHeight / 2;
            for (uint32_t k = 0; k < measures; ++k) {
                const int x = l.gridLeft + static_cast<int>(k) * l.stepPixels + l.stepPixels / 2;
                const bool set = record.tracks[track].pattern[(from + k) % 1024] != 0;
                EXPECT_EQ(p.at(x, y), set ? block : lane) << "track " << track + 1 << ", step " << from + k;
            }
        }
    }
}

// Steps 6 and 8 to 11 of the small song are silent (step 6 has only a track at volume 0): so is
// the waveform there, a line on its centre row; where the render sounds, the peaks leave it.
TEST_F(SongMap, WaveformIsFlatWhereTheRenderIsSilent) {
    ASSERT_EQ(runTool({"render", "song.lll", "mix.wav", "--measures", "12"}, folder).status, 0);
    const Bytes mix = wavAudio(folder / "mix.wav");
    const std::size_t measure = mix.size() / 12;
    std::vector<bool> silent(12);
    for (std::size_t k = 0; k < 12; ++k)
        silent[k] =
            std::all_of(mix.begin() + k * measure, mix.begin() + (k + 1) * measure, [](uint8_t b) { return b == 0; });
    EXPECT_EQ(silent,
              std::vector<bool>({false, false, false, false, false, false, true, false, true, true, true, true}));

    const Picture p = map({"--measures", "12"});
    const MapLayout l = mapLayout(static_cast<int>(smallLanes.size()), 12);
    ASSERT_EQ(p.width, l.width);
    const int centre = l.waveTop + l.waveHeight / 2;
    for (int k = 0; k < 12; ++k) {
        bool leaves = false;
        for (int x = l.gridLeft + k * l.stepPixels; x < l.gridLeft + (k + 1) * l.stepPixels; ++x) {
            EXPECT_EQ(p.at(x, centre), mapWaveColour) << "column " << x;
            for (int y = l.waveTop; y < l.waveTop + l.waveHeight; ++y) {
                if (y == centre) continue;
                if (p.at(x, y) == mapWaveColour) {
                    leaves = true;
                } else {
                    EXPECT_EQ(p.at(x, y), mapWaveBackgroundColour) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(leaves, !silent[k]) << "step " << k;
    }
}

// The demo's map: a lane for every track that sounds, and a waveform that is the render's peaks,
// column by column, where measures repeat (over the pattern's end as well).
TEST_F(SongMap, TheDemosWaveformIsItsRendersPeaks) {
    const std::string demo = (fs::path(GARNOVE_RUN_DIR) / "demo.lll").string();
    ToolRun run = runTool({"map", demo, "demo.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture p = readPng(folder / "demo.png");
    EXPECT_EQ(p.width, mapLayout(15, 64).width);
    EXPECT_EQ(p.height, mapLayout(15, 64).height);

    const uint32_t measures = 100;
    run = runTool({"map", demo, "wrap.png", "--from", "1000", "--measures", std::to_string(measures)}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(
        runTool({"render", demo, "wrap.wav", "--from", "1000", "--measures", std::to_string(measures)}, folder).status,
        0);
    p = readPng(folder / "wrap.png");
    const int lanes = (p.height - mapLayout(0, measures).height) / mapLayout(0, measures).laneHeight;
    const MapLayout l = mapLayout(lanes, measures);
    ASSERT_EQ(p.height, l.height);
    ASSERT_EQ(p.width, l.width);
    const Bytes audio = wavAudio(folder / "wrap.wav");
    const std::size_t m = audio.size() / measures;
    const int columns = static_cast<int>(measures) * l.stepPixels;
    const int centre = l.waveTop + l.waveHeight / 2;
    const double scale = (l.waveHeight / 2 - 1) / 32768.0;
    std::vector<int> low(columns, 0);
    std::vector<int> high(columns, 0);
    for (std::size_t b = 0; b + 1 < audio.size(); b += 2) {
        const std::size_t c = b / m * l.stepPixels + (b % m) * l.stepPixels / m;
        low[c] = std::min<int>(low[c], sampleOf(audio, b));
        high[c] = std::max<int>(high[c], sampleOf(audio, b));
    }
    for (int c = 0; c < columns; ++c) {
        const int top = centre - static_cast<int>(std::lround(high[c] * scale));
        const int bottom = centre - static_cast<int>(std::lround(low[c] * scale));
        for (int y = l.waveTop; y < l.waveTop + l.waveHeight; ++y)
            ASSERT_EQ(p.at(l.gridLeft + c, y) == mapWaveColour, y >= top && y <= bottom)
                << "column " << c << ", row " << y;
    }
}

TEST_F(SongMap, Errors) {
    expectToolErrors(
        {
            {{"map", "song.lll", "out.png", "--measures", "8193"}, 1, "garnove-song: --measures takes 1 to 8192"},
            {{"map", "song.lll", "none/out.png"}, 2, "garnove-song: none/out.png: cannot be written"},
            {{"map", "song.lll", "saw.wav"},
             2,
             "garnove-song: saw.wav: is a file the map is drawn from; it is not written over\n"},
            {{"map", "gone.lll", "out.png"}, 2, "garnove-song: gone.lll: "},
        },
        folder, folder / "out.png");
    std::ofstream(folder / mapFontFile) << "no font";
    const ToolRun run = runTool({"map", "song.lll", "out.png"}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "garnove-song: ./fixedsys.ttf: not a font FreeType reads\n");
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

// A tool run from its build tree, with no font beside the song or in the current folder and none
// installed, takes the build's own, and draws a name that is not UTF-8 with its bytes escaped.
TEST_F(SongMap, FindsTheBuildsFontAndDrawsAnyName) {
    fs::remove(folder / mapFontFile);
    Song record = smallSongRecord();
    std::memcpy(record.trackNames[0], "bad \xff\xfe\x1b name", 13);
    writeSongRecord(folder / "song.lll", record);
    const ToolRun run = runTool({"map", "song.lll", "map.png"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Picture picture = readPng(folder / "map.png");
    EXPECT_EQ(picture.height, mapLayout(static_cast<int>(smallLanes.size()), smallLastStep + 1).height);
}
