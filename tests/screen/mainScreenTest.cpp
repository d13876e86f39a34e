// The main screen: a table of scenes, each a state of the song and the engine, checked cell by
// cell in text and colour.
#include "screenFixture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "app/keys.h"
#include "audio/playback.h"
#include "audio/startState.h"
#include "screen/mainScreen.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

namespace {

// Scenes point mainSample entries here to make a slot count as loaded. Static storage keeps those
// pointers valid between tests, and nothing has to be released.
uint8_t someSample[16];

// The state right after start-up: defaults applied, the drum loop built (kick on), sequencer
// mode, stopped, no samples, no song file.
void freshStart() {
    // A scene leaves its pointers behind in mainSample. With every slot null again, the next scene
    // can expect the empty colours for each slot it does not load itself.
    for (auto& s : mainSample) s = nullptr; // the tests' own data, never released
    resetSongAndEngine();
    // The window is the first step shown at column 57. Scenes move it to 64 or 224, so it goes
    // back to 0 here, where step k is drawn at column 57 + k.
    seqDispWindow = 0;
}

// One cell drawn in a colour index; `inked` when the character there is not blank.
struct Cell {
    // A negative colour asks for the opposite: the cell must still hold the marker background,
    // meaning that nothing was drawn there. `inked` is not looked at then.
    int column, row, colour;
    bool inked;
};
// Cells that show exactly this text in this colour.
struct Text {
    // The position is that of the first character. Spaces in the text count as well, so trailing
    // ones check the padding that a field draws behind its value.
    int column, row;
    std::string text;
    int colour;
};

// The setup runs after freshStart, so it states just what differs from the start-up state. It is
// stored and called later, after scenes() has returned, so it must not refer to locals of the
// function that built it.
struct Scene {
    std::string name;
    std::function<void()> setup;
    // Rows 0 to 39 are the tracks and 40 is the drum channel. Columns 0 to 5 are the fields from
    // slot to volume; from 6 on they are steps, so 6 + k lands on screen column 57 + k. Many
    // scenes park the cursor at 40, 0 to keep its brackets off the track rows they check.
    int cursorRow, cursorCol;
    std::vector<Cell> cells;
    std::vector<Text> texts;
};

constexpr int row0 = 6; // screen row of track 0
// Directly below the 40 tracks: row0 + 40.
constexpr int drumRow = 46;

// The colours of each field as the user sees them, by slot, loaded and empty.
struct FieldColours {
    // `slot` and `name` are indexed by the track's slot, the other colours are the same for all
    // four. Track 1 on slot 1 shows its slot number in colour 6 and its name in 5 when loaded, and
    // in 18 and 19 when empty.
    int rowNumber, keyLabel, slot[4], name[4], offset, length, volume, mark;
};
constexpr FieldColours loadedColours{6, 5, {3, 6, 5, 8}, {3, 5, 3, 6}, 8, 6, 12, 14};
constexpr FieldColours emptyColours{18, 19, {17, 18, 19, 20}, {17, 19, 21, 23}, 20, 23, 16, 17};

// Tracks 0..3 use slots 0..3 and have a name and step 5 set; every field is then checked in
// the loaded or empty colours of its slot.
void slotsPerTrack() {
    for (int t = 0; t < 4; ++t) {
        song.tracks[t].sample = t;
        // Without a name, column 10 would show the row's ruler and its colour instead of the
        // name's.
        std::strcpy(song.trackNames[t], "Nm");
        // Step 5 is drawn at column 57 + 5 = 62, where fieldScene looks for the mark.
        song.tracks[t].pattern[5] = 1;
    }
}
// `loaded` picks the expected colours and is read while the scene is built; it loads nothing. The
// setup has to load the same slots itself, or the expectations and the state disagree.
Scene fieldScene(const char* name, std::function<void()> setup, const bool loaded[4]) {
    Scene scene{name, setup, 40, 0, {}, {}};
    for (int t = 0; t < 4; ++t) {
        const FieldColours& c = loaded[t] ? loadedColours : emptyColours;
        const int row = row0 + t;
        // One cell inside each field is enough for its colour: number, key label, slot, name,
        // offset, length, volume and the mark of step 5.
        scene.cells.insert(scene.cells.end(), {{0, row, c.rowNumber, true},
                                               {3, row, c.keyLabel, true},
                                               {6, row, c.slot[t], true},
                                               {10, row, c.name[t], true},
                                               {26, row, c.offset, true},
                                               {47, row, c.length, true},
                                               {52, row, c.volume, true},
                                               {62, row, c.mark, true}});
        // Slots are counted from 0 in the song and from 1 on the screen.
        scene.texts.push_back({6, row, std::to_string(t + 1), c.slot[t]});
    }
    return scene;
}
// Indexed by slot. Between them the two field scenes check each slot once loaded and once empty.
const bool odd[4] = {false, true, false, true};
const bool even[4] = {true, false, true, false};

// Exactly 57 characters, so the step labels appended to it start at column 57, above the first
// step. Each label is padded to 8 characters because it stands for 8 steps.
const std::string headerFrame = "# |K|Sa#|Track Name     |Sample Offset | On  |Loop| Vol |";

// clang-format off
std::vector<Scene> scenes() {
    // Expected colours and texts are written out as literals, so a wrong value in the drawing code
    // cannot also slip into the expectation. The first scene looks at both the first and the last
    // track, rows 6 and 45, and finds the playhead of step 0 at column 57 on both.
    std::vector<Scene> all = {
        {"fresh start-up", freshStart, 0, 0,
         {{2, row0, 24, true}, {2, row0 + 1, 25, true}, {0, row0, 18, true}, {3, row0, 19, true},
          {6, row0, 17, true}, {26, row0, 20, true}, {41, row0, 20, true}, {47, row0, 23, true},
          {52, row0, 16, true}, {57, row0, 13, true}, {57, row0 + 39, 13, true}, {58, row0, 24, true},
          {2, drumRow, 32, true}, {57, drumRow, 32, true}, {41, drumRow, 18, true}},
         {{0, 0, "measure:     ", 0}, {15, 0, "Seq: Stop", 15}, {27, 0, "tempo: 120 ", 2},
          {39, 1, "Mode: Sequencer  ", 15}, {0, 1, "Kick: ON ", 9}, {15, 1, "file:  ", 13},
          {0, 2, "SAMP1:  ", 6}, {25, 2, "SAMP2:  ", 6}, {0, 3, "SAMP3:  ", 13}, {25, 3, "SAMP4:  ", 13},
          {0, 5, headerFrame + "000     008     016     024     032     040     048     056", 7},
          {0, row0, "1", 18}, {0, row0 + 39, "40", 18}, {3, row0, "1", 19}, {3, row0 + 19, "P", 19},
          {3, row0 + 20, " ", 19}, {3, row0 + 39, " ", 19}, {26, row0, "0", 20}, {41, row0, "OFF", 20},
          {47, row0, "4", 23}, {52, row0, "128", 16}, {10, row0, "-", 24}, {5, row0, "[", 15},
          {7, row0, "]", 15}, {7, drumRow, "Drum Channel", 4}, {41, drumRow, "ON ", 18},
          {1, row0 + 1, "-|", 25}, {4, row0 + 1, "|=", 25}}},

        {"status in performance mode, playing, kick off", [] {
             seqMode = false;
             playing = true;
             // Switching the drum track off shows in three places: the kick status, the OFF field
             // of its row, and the row's ruler, which drops from colour 32 to 24. The ruler text
             // starts at column 0 because this row has neither a number nor a key label.
             song.tracks[drumTrack].on = 0;
             song.tempo = 97;
             totalMeasure = 12345;
             std::strcpy(song.sampleNames[0], "loop.wav");
             std::strcpy(song.sampleNames[3], "x.wav");
             std::strcpy(currentFile, "song.lll");
         }, 0, 0, {},
         {{0, 0, "measure: 12345", 0}, {15, 0, "Seq: Play", 15}, {27, 0, "tempo: 97 ", 2},
          {39, 1, "Mode: Performance", 15}, {0, 1, "Kick: OFF", 9}, {15, 1, "file: song.lll ", 13},
          {0, 2, "SAMP1: loop.wav ", 6}, {25, 3, "SAMP4: x.wav ", 13}, {0, drumRow, "--|-|=", 24},
          {41, drumRow, "OFF", 6}, {41, row0, "OFF", 6}}},

        {"header and a step cursor at window 224", [] {
             // The window shows steps 224 to 287. Cursor column 69 is the last of them, 224 + 69 -
             // 6 = 287, at screen column 120. Step 5 would land on column 62 if the window were
             // ignored, so that cell must show the plain ruler.
             seqDispWindow = 224;
             song.tracks[0].pattern[287] = 1;
             song.tracks[0].pattern[5] = 1; // out of view
         }, 0, 69, {{62, row0, 24, true}},
         {{0, 5, headerFrame + "224     232     240     248     256     264     272     280", 7},
          {0, 0, "measure:     ", 0}, {120, row0, "*", 15}}},

        {"row rulers by parity, slot and on, in sequencer mode", [] {
             // The expected ruler colour is 24 + 2 * slot + (track is odd) + 8 * on. Track 13 on
             // slot 2, switched on, gives 24 + 4 + 1 + 8 = 37. With an on byte of 2, track 20
             // reaches 24 + 16 = 40, which is past 39 and so becomes 0; the ON field still treats
             // any nonzero byte as on.
             struct { int t, sample, on; } rows[] = {{2, 1, 0}, {5, 2, 0}, {6, 3, 0}, {9, 0, 1},
                                                     {10, 1, 1}, {13, 2, 1}, {15, 3, 1}, {20, 0, 2},
                                                     {21, 3, 3}, {22, 2, 255}};
             for (auto r : rows) {
                 song.tracks[r.t].sample = r.sample;
                 song.tracks[r.t].on = static_cast<uint8_t>(r.on);
             }
         }, 40, 0,
         {{5, row0 + 0, 24, true}, {5, row0 + 1, 25, true}, {5, row0 + 2, 26, true}, {5, row0 + 5, 29, true},
          {5, row0 + 6, 30, true}, {5, row0 + 9, 33, true}, {5, row0 + 10, 34, true}, {5, row0 + 13, 37, true},
          {5, row0 + 15, 39, true}, {11, row0 + 15, 39, true}, {120, row0 + 15, 39, true},
          // An on byte above 1 takes the colour index above 39 to entry 0.
          {5, row0 + 20, 0, true}, {5, row0 + 21, 0, true}, {120, row0 + 22, 0, true}},
         {{41, row0 + 9, "ON ", 18}, {41, row0 + 20, "ON ", 18}, {41, row0 + 21, "ON ", 18}, {41, row0 + 10, "ON ", 18},
          {41, row0 + 2, "OFF", 20}}},

        {"on flags in performance mode", [] {
             // The mode changes the colours of the on field: with empty slots ON is 5 and OFF is 6
             // here, against 18 and 20 in sequencer mode. The ruler follows the same rule in both
             // modes, 25 + 8 = 33 for track 1.
             seqMode = false;
             song.tracks[1].on = 1;
         }, 40, 0, {{5, row0 + 1, 33, true}, {5, row0, 24, true}}, {{41, row0 + 1, "ON ", 5}, {41, row0, "OFF", 6}}},

        fieldScene("fields, slots 1 and 3 loaded", [] {
             slotsPerTrack();
             mainSample[1] = mainSample[3] = someSample;
         }, odd),
        fieldScene("fields, slots 0 and 2 loaded", [] {
             slotsPerTrack();
             mainSample[0] = mainSample[2] = someSample;
         }, even),

        {"key labels on loaded slots", [] { mainSample[0] = someSample; }, 40, 0,
         {{3, row0 + 10, 5, true}, {3, row0 + 25, 5, false}}, {{3, row0 + 10, "Q", 5}, {3, row0 + 25, " ", 5}}},

        {"slot outside 0..3 is an empty slot 0", [] {
             // All four slots are loaded, so an out-of-range slot that was wrapped or clamped for
             // the field colours would show up in loaded ones. The scene expects the empty colours
             // of slot 0.
             for (auto& s : mainSample) s = someSample;
             song.tracks[0].sample = 7;
             song.tracks[1].sample = -3;
             // The extremes test the step from slot to shown number. INT_MAX plus one has to begin
             // with "2147"; a sum that wrapped would begin with "-214". Only four cells fit before
             // the name at column 10, so longer numbers are cut there.
             song.tracks[2].sample = INT_MIN;
             song.tracks[2].on = 1;
             song.tracks[3].sample = INT_MAX;
             for (int t = 0; t < 4; ++t) {
                 std::strcpy(song.trackNames[t], "Nm");
                 song.tracks[t].pattern[1] = 1;
             }
         }, 40, 0,
         {{5, row0, 24, true}, {5, row0 + 1, 25, true}, {5, row0 + 2, 32, true}, {5, row0 + 3, 25, true},
          {10, row0, 17, true}, {10, row0 + 3, 17, true}, {0, row0 + 2, 18, true}, {58, row0 + 1, 17, true}},
         {{6, row0, "8", 17}, {6, row0 + 1, "-2", 17}, {6, row0 + 2, "-214", 17},
          {6, row0 + 3, "2147", 17}}},

        {"drum channel row", [] {
             // Offset, length, volume and the track's own name are set to values that would be
             // visible, yet the row must show its ruler in those places and the fixed text "Drum
             // Channel". The ruler colour is 24 + 2 * 2 + 8 = 36.
             Track& drum = song.tracks[drumTrack];
             drum.sample = 2;
             drum.offset = 5000;
             drum.length = 8;
             drum.volume = 200;
             drum.pattern[3] = 1;
             std::strcpy(song.trackNames[drumTrack], "Kicker Channel");
             // Puts the playhead at column 57 + 10 = 67. It crosses tracks 0 to 39 in colour 13,
             // while the drum row keeps its ruler colour there.
             totalMeasure = 10;
         }, 0, 2,
         {{0, drumRow, 36, true}, {3, drumRow, 36, false}, {6, drumRow, 36, true}, {20, drumRow, 36, true},
          {26, drumRow, 36, true}, {47, drumRow, 36, true}, {52, drumRow, 36, true},
          {60, drumRow, 14, true}, {67, drumRow, 36, true}, {67, row0, 13, true}, {67, row0 + 39, 13, true}},
         {{7, drumRow, "Drum Channel", 4}, {41, drumRow, "ON ", 18}, {19, drumRow, "----=|=------", 36}}},

        {"a pattern mark hides the playhead", [] {
             // The playhead stands on step 5, column 62. Track 0 has a mark on a loaded slot (14),
             // track 1 a mark on an empty one (17), and track 2 no mark, so the playhead itself
             // shows (13).
             mainSample[0] = someSample;
             totalMeasure = 5;
             song.tracks[0].pattern[5] = 1;
             song.tracks[1].pattern[5] = 1;
             song.tracks[1].sample = 1;
         }, 40, 0, {{62, row0, 14, true}, {62, row0 + 1, 17, true}, {62, row0 + 2, 13, true}},
         {{62, row0, "*", 14}, {62, row0 + 2, "-", 13}}},

        {"names bounded by their fields", [] {
             // The 20 letters cover columns 10 to 29, then the offset "0" is drawn over the Q at
             // 26 and leaves RST behind it. Column 30 must show the ruler: a read past the field
             // would put the next track's Z there.
             std::memcpy(song.trackNames[0], "ABCDEFGHIJKLMNOPQRST", 20); // no terminator
             std::strcpy(song.trackNames[1], "ZZZZ");
             std::strcpy(song.trackNames[2], "abcdefghijklmnopqrs");  // 19: over the offset field
             song.tracks[2].offset = 1378;
             // The text starts at column 25: 7 characters of label, 20 of name and one space end
             // at column 52. Cell 53 must therefore be untouched, not the N of the next name.
             std::memcpy(song.sampleNames[1], "abcdefghijklmnopqrst", 20); // no terminator
             std::strcpy(song.sampleNames[2], "NEXT");
         }, 40, 0, {{53, 2, -1, false}},
         {{10, row0, "ABCDEFGHIJKLMNOP", 17}, {26, row0, "0", 20}, {27, row0, "RST", 17}, {30, row0, "-", 24},
          {24, row0 + 2, "op", 17}, {26, row0 + 2, "1378", 20}, {30, row0 + 2, "-", 24},
          {25, 2, "SAMP2: abcdefghijklmnopqrst ", 6}, {0, 3, "SAMP3: NEXT ", 13}}},

        {"a long file name covers the mode text", [] { std::memset(currentFile, 'x', 18); }, 40, 0,
         {{39, 1, 13, false}}, {{15, 1, "file: xxxxxxxxxxxxxxxxxx ", 13}}},

        {"a file name too long for the line shows its end, up to the last column", [] {
             // The line has columns 15 to 120, 106 cells: "file: ", 99 characters of name and a
             // closing space. A longer name becomes "..." and its last 96 characters, here 93 y
             // and END.
             std::memset(currentFile, 'y', sizeof currentFile);
             std::memcpy(currentFile + sizeof currentFile - 3, "END", 3); // and no terminator
         }, 40, 0, {{121, 1, -1, false}},
         {{15, 1, "file: ..." + std::string(93, 'y') + "END ", 13}, {0, 2, "SAMP1:  ", 6}}},
        {"a file name that just fits the line", [] {
             // 99 characters are the longest name shown without the dots; the closing space then
             // falls on column 120.
             std::memset(currentFile, 'z', 99);
             currentFile[99] = '\0';
         }, 40, 0,
         {{121, 1, -1, false}}, {{15, 1, "file: " + std::string(99, 'z') + " ", 13}}},
    };

    // The cursor on each field column frames it on the cursor's row.
    const int left[6] = {5, 9, 25, 40, 46, 51}, right[6] = {7, 23, 38, 44, 49, 55};
    // The brackets stand on the cells on either side of a field's value, such as 5 and 7 around
    // the slot number at 6.
    for (int col = 0; col < 6; ++col)
        all.push_back({"cursor on field column " + std::to_string(col), [] {}, 3, col,
                       {{left[col], row0 + 3, 15, true}, {right[col], row0 + 3, 15, true}},
                       {{left[col], row0 + 3, "[", 15}, {right[col], row0 + 3, "]", 15}}});
    // On a step column the cursor shows the step's state, whatever was drawn there.
    all.push_back({"cursor on a set step", [] { song.tracks[2].pattern[4] = 1; }, 2, 10,
                   {{5, row0 + 2, 24, true}, {7, row0 + 2, 24, true}}, {{61, row0 + 2, "*", 15}}});
    // Step 4 is cursor column 10 and screen column 61. The cursor's colour 15 wins over the
    // playhead's 13, which the row above still shows.
    all.push_back({"cursor on a clear step under the playhead", [] { totalMeasure = 4; }, 2, 10, {},
                   {{61, row0 + 2, "-", 15}, {61, row0 + 1, "-", 13}}});
    // Row 40 and column 69 are the far corner of the cursor's range in this window: step 63 of the
    // drum channel. The cell above shows that track 39 is left alone.
    all.push_back({"cursor on a drum channel step", [] { song.tracks[drumTrack].pattern[63] = 1; }, 40, 69, {},
                   {{120, drumRow, "*", 15}, {120, drumRow - 1, "-", 25}}});

    // Marks in runs look cell for cell like marks drawn one by one; gaps show the ruler.
    {
        // Static because the setup lambda uses it without capturing it and runs after this
        // function has returned. The list holds a single mark, runs of 2, 3 and 11, and marks on
        // both the first and the last step of the window.
        static const std::vector<int> steps = {0, 1, 2, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 62, 63};
        Scene scene{"runs of pattern marks", [] {
                        mainSample[0] = someSample;
                        totalMeasure = 7; // under no mark on track 1, under the run on track 0
                        // The longest run the window can show, 64 marks with no gap; the playhead
                        // at step 7 must not break it.
                        std::memset(song.tracks[0].pattern, 1, 64);
                        for (int k : steps) song.tracks[1].pattern[k] = 1;
                    },
                    40, 0, {}, {}};
        const std::string ruler = "+-------+-------+-------+-------+-------+-------+-------+-------";
        for (int k = 0; k < 64; ++k) {
            scene.texts.push_back({57 + k, row0, "*", 14});
            const bool set = std::find(steps.begin(), steps.end(), k) != steps.end();
            // The order matters: a mark hides the playhead, and the playhead hides the ruler. Step
            // 7 has no mark on this track, so the playhead shows there.
            if (set) scene.texts.push_back({57 + k, row0 + 1, "*", 14});
            else if (k == 7) scene.texts.push_back({57 + k, row0 + 1, "-", 13});
            else scene.texts.push_back({57 + k, row0 + 1, ruler.substr(k, 1), 25});
        }
        all.push_back(scene);
    }

    // The playhead: sequencer mode only, and only inside the window.
    struct Playhead { bool seq; uint32_t window, measure; int column; };
    // The position wraps at 1024 steps and then has to fall inside the window's 64. For 2048 + 230
    // that is step 230, 230 - 224 = 6, column 63. For 1024 + 64 it is step 64, one past window 0.
    // The largest measure gives step 1023, outside window 224. A column of -1 means no playhead.
    static const Playhead playheads[] = {{true, 0, 0, 57},  {true, 0, 63, 120}, {true, 0, 64, -1},
                                         {true, 64, 63, -1}, {true, 64, 70, 63}, {false, 0, 5, -1},
                                         {true, 224, 0xFFFFFFF0u, -1}, {true, 0, 1024, 57},
                                         {true, 0, 1024 + 63, 120}, {true, 224, 2048 + 230, 63},
                                         {true, 0, 1024 + 64, -1}, {true, 224, 0xFFFFFFFFu, -1}};
    for (const Playhead& p : playheads) {
        Scene scene{std::string("playhead, ") + (p.seq ? "sequencer" : "performance") + " mode, window " +
                        std::to_string(p.window) + ", measure " + std::to_string(p.measure),
                    [p] {
                        seqMode = p.seq;
                        seqDispWindow = p.window;
                        totalMeasure = p.measure;
                    },
                    40, 0, {}, {}};
        // All 64 columns are checked, on an even and an odd track, so a playhead in a wrong place
        // fails as surely as a missing one. With -1 no column matches and every cell must have the
        // ruler colour.
        for (int k = 0; k < 64; ++k) {
            const bool head = 57 + k == p.column;
            scene.cells.push_back({57 + k, row0 + 4, head ? 13 : 24, true});
            scene.cells.push_back({57 + k, row0 + 5, head ? 13 : 25, true});
        }
        all.push_back(scene);
    }
    return all;
}
// clang-format on

} // namespace

using MainScreenTest = ScreenTest;

// The marker fill comes after the setup and right before the draw, so a cell that the draw does
// not reach keeps the marker and can be told from a drawn blank.
TEST_F(MainScreenTest, Scenes) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        freshStart();
        scene.setup();
        fill(marker);
        drawMainScreen(scene.cursorRow, scene.cursorCol);
        for (const Cell& c : scene.cells) {
            if (c.colour < 0)
                EXPECT_TRUE(cellBackground(c.column, c.row, marker)) << "cell " << c.column << ", " << c.row;
            else EXPECT_TRUE(cellIn(c.column, c.row, c.colour, c.inked));
        }
        for (const Text& t : scene.texts) EXPECT_TRUE(shows(t.column, t.row, t.text, t.colour));
    }
}

// Nothing is cleared: new text covers the old, and each track row is repainted by its ruler.
TEST_F(MainScreenTest, RedrawCoversWhatWasThere) {
    // There is no fill between the two draws: whatever the first one left has to be covered by the
    // second. Each value gets shorter, and the cursor moves down one row.
    freshStart();
    song.tempo = 1000;
    std::strcpy(song.trackNames[4], "LongTrackName");
    song.tracks[4].pattern[9] = 1;
    song.tracks[4].offset = 123456;
    drawMainScreen(0, 0);
    song.tempo = 999;
    std::strcpy(song.trackNames[4], "Ab");
    song.tracks[4].pattern[9] = 0;
    song.tracks[4].offset = 4;
    // Drawing has to clear the flag.
    redraw = true;
    drawMainScreen(1, 0);
    EXPECT_FALSE(redraw.load());
    // One space more than the text normally ends with, to cover the last cell of "tempo: 1000 ".
    EXPECT_TRUE(shows(27, 0, "tempo: 999  ", 2));
    EXPECT_TRUE(shows(10, row0 + 4, "Ab", 17));
    EXPECT_TRUE(shows(12, row0 + 4, "-----------=|=", 24)) << "old name left behind";
    EXPECT_TRUE(shows(26, row0 + 4, "4", 20));
    // The old offset 123456 filled columns 26 to 31; behind the new single digit the ruler must be
    // back.
    EXPECT_TRUE(shows(27, row0 + 4, "-----------=|", 24)) << "old offset left behind";
    EXPECT_TRUE(shows(66, row0 + 4, "-", 24)) << "cleared step still marked";
    EXPECT_TRUE(shows(5, row0, "=", 24)) << "old cursor left behind";
    EXPECT_TRUE(shows(5, row0 + 1, "[", 15));
}

// A status text shorter than the one before it covers the whole of the old one with spaces in
// its colour; the mode text under an old, longer file name comes back whole.
TEST_F(MainScreenTest, AShorterStatusTextCoversAllOfTheOneBefore) {
    // The lengths decide the expected padding. "file: aftertempo.lll " has 21 characters and
    // "file: demo.lll" 14, so 7 spaces must follow the new name.
    freshStart();
    std::strcpy(currentFile, "aftertempo.lll");
    std::strcpy(song.sampleNames[2], "chords.wav");
    std::strcpy(song.sampleNames[1], "a-longer-name.wav");
    drawMainScreen(0, 0);
    std::strcpy(currentFile, "demo.lll");
    std::strcpy(song.sampleNames[2], "!error!");
    std::strcpy(song.sampleNames[1], "b.wav");
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(15, 1, "file: demo.lll       ", 13));
    EXPECT_TRUE(shows(0, 3, "SAMP3: !error!    ", 13));
    EXPECT_TRUE(shows(25, 2, "SAMP2: b.wav             ", 6));
    // The old text ended at column 49: 25 plus 7 characters of label, 17 of name and a space.
    // Column 50 is the first that no draw may touch.
    EXPECT_TRUE(cellBackground(50, 2, marker)) << "covered more than the old text";

    std::memset(currentFile, 'x', 40); // "file: " and 40 characters: columns 15 to 61
    currentFile[40] = '\0';
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(15, 1, "file: " + std::string(40, 'x') + " ", 13));
    std::strcpy(currentFile, "x.lll");
    drawMainScreen(0, 0);
    // The old line reached column 61. The blanks now cover 24 characters up to column 38, the mode
    // text takes 39 to 55, and blanks in the file line's colour cover the remaining 56 to 61.
    EXPECT_TRUE(shows(15, 1, "file: x.lll             ", 13));
    EXPECT_TRUE(shows(39, 1, "Mode: Sequencer  ", 15));
    EXPECT_TRUE(shows(56, 1, "      ", 13));
    EXPECT_TRUE(cellBackground(62, 1, marker)) << "covered more than the old text";

    // Later redraws leave the covered cells as they are.
    song.tempo = 121;
    // The changed tempo makes this frame differ from the last one, so it is really drawn and not
    // skipped as a repeat.
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(15, 1, "file: x.lll             ", 13));
    EXPECT_TRUE(shows(39, 1, "Mode: Sequencer  ", 15));
    EXPECT_TRUE(shows(56, 1, "      ", 13));
}

// Kept renderings draw what rendering anew draws, pixel for pixel: every scene of the table,
// drawn uncached, then twice with kept texts (the second time all from the table), then after a
// cell's colour changes (a track switched on, its slot loaded) and a number changes.
TEST_F(MainScreenTest, KeptTextsDrawWhatRenderingAnewDraws) {
    // Copies pitch * h bytes, so any padding at the end of a row is compared too.
    const auto surfacePixels = [] {
        const auto* p = static_cast<const uint8_t*>(screen->pixels);
        return std::vector<uint8_t>(p, p + screen->pitch * screen->h);
    };
    // The fill before each draw wipes the last result. Equal pixels then also prove that every
    // draw painted the whole frame, because a skipped one would leave nothing but the marker. The
    // switch goes back to true for whatever is drawn next.
    const auto drawn = [&](const Scene& scene, bool keep) {
        keepRenderedTexts = keep;
        fill(marker);
        drawMainScreen(scene.cursorRow, scene.cursorCol);
        keepRenderedTexts = true;
        return surfacePixels();
    };
    const auto same = [&](const Scene& scene, const char* when) {
        const std::vector<uint8_t> fresh = drawn(scene, false);
        EXPECT_EQ(drawn(scene, true), fresh) << when;
        EXPECT_EQ(drawn(scene, true), fresh) << when << ", drawn again";
    };
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        freshStart();
        scene.setup();
        same(scene, "as set up");
        setTrackOn(7, !trackOn(7));
        // Indexes mainSample with the slot as it stands, without a range check. That holds because
        // no scene gives track 7 a slot of its own; a scene that set one outside 0 to 3 would
        // break this line.
        mainSample[song.tracks[7].sample] = mainSample[song.tracks[7].sample] ? nullptr : someSample;
        song.tracks[7].offset += 1376;
        same(scene, "after a colour change");
    }
    forgetRenderedTexts();
}

// A redraw that would draw what the last one drew leaves the surface alone; any change of what
// is shown, a text drawn in between (as the prompt draws) or a surface drawn on by other means
// brings the whole frame back.
TEST_F(MainScreenTest, ARedrawThatRepeatsTheLastDrawsNothing) {
    freshStart();
    drawMainScreen(0, 0);
    // Paints over the first cell of the tempo text directly through SDL, which the screen code
    // cannot notice. Whether the marker survives the next draw tells if that draw was skipped.
    const auto scribble = [] {
        SDL_Rect cell{static_cast<Sint16>(cellX(27)), static_cast<Sint16>(cellY(0)), 8, 15};
        SDL_FillRect(screen, &cell, mapped(marker));
    };
    scribble();
    drawMainScreen(0, 0);
    EXPECT_TRUE(cellBackground(27, 0, marker)) << "the repeated frame was drawn";
    song.tempo = 121;
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(27, 0, "tempo: 121 ", 2));
    // Nothing in the song changes here; the text drawn over the tempo is by itself reason enough
    // for a full redraw.
    drawText(screen, "prompt", 10, 27, 0);
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(27, 0, "tempo: 121 ", 2)) << "a text drawn in between stayed";
    scribble();
    // A direct fill goes unnoticed, as the first step of this test shows, so code that paints on
    // the surface by other means has to call this before the next draw.
    forgetDrawnFrame();
    drawMainScreen(0, 0);
    EXPECT_TRUE(shows(27, 0, "tempo: 121 ", 2)) << "a surface drawn on by other means stayed";
    // The cursor position is part of what is compared: moving it one field to the right is enough
    // to draw again.
    drawMainScreen(0, 1);
    EXPECT_TRUE(shows(9, 6, "[", 15)) << "the cursor did not move";
}
