// The main screen, painted whole on every redraw and never cleared: each text covers its cells
// with its background, and each track row is first repainted by its row ruler.
#include "screen/mainScreen.h"

#include <cstdio>

#include "audio/playback.h"
#include "screen/present.h"
#include "screen/text.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

uint32_t seqDispWindow = 0;

const char keyKey[44][22] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", " ", " ",
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
};
const int cursorLeft[columnFirstStep] = {5, 9, 25, 40, 46, 51};
const int cursorRight[columnFirstStep] = {7, 23, 38, 44, 49, 55};
const int fieldColours[20] = {13, 3, 6, 5, 8, 3, 4, 6, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23, 16, 17};

// Bases into fieldColours; the slot number adds the slot, the name twice the slot.
constexpr int slotBase = 1;
constexpr int rowNumberBase = 2;
constexpr int keyLabelBase = 3;
constexpr int nameBase = 1;
constexpr int offsetBase = 4;
constexpr int lengthBase = 7;
constexpr int volumeBase = 8;
constexpr int markBase = 9;

constexpr int measureColour = 0;
constexpr int tempoColour = 2;
constexpr int drumLabelColour = 4;
constexpr int headerColour = 7;
constexpr int kickColour = 9;
constexpr int fileColour = 13;
constexpr int playheadColour = 13;
constexpr int modeColour = 15;
constexpr int cursorColour = 15;
constexpr int onColours[2][2] = {{6, 5}, {20, 18}}; // [sequencer mode][on]: "OFF", "ON "
constexpr int slotLinesColour[2] = {6, 13};         // SAMP1/SAMP2, SAMP3/SAMP4
constexpr int rulerBase = 24;                       // + row parity + 2 x slot + 8 x on

constexpr int slotColumn = 6;
constexpr int keyLabelColumn = 3;
constexpr int nameColumn = 10;
constexpr int offsetColumn = 26;
constexpr int onColumn = 41;
constexpr int lengthColumn = 47;
constexpr int volumeColumn = 52;
constexpr int drumLabelColumn = 7;

// The status rows: measure, sequencer, tempo on the first; kick, file and mode on the second;
// then the slots' names two to a row, slots 1 and 3 on the left.
constexpr int firstStatusRow = 0;
constexpr int secondStatusRow = 1;
constexpr int firstSlotRow = 2;
constexpr int measureColumn = 0;
constexpr int seqColumn = 15;
constexpr int tempoColumn = 27;
constexpr int kickColumn = 0;
constexpr int fileColumn = 15;
constexpr int modeColumn = 39;
constexpr int rightSlotColumn = 25; // slots 2 and 4

static const char rowRuler[] = "--|-|=-=|=-------------=|=------------=|=---=|=--=|=---=|"
                               "+-------+-------+-------+-------+-------+-------+-------+-------";
static_assert(sizeof rowRuler - 1 == firstStepScreenColumn + stepsInView);

// What the audio thread may change during a redraw, read once at its start so that the status
// number and every row's playhead agree.
struct Moment {
    uint32_t measure; // totalMeasure
    bool sequencer;   // seqMode
};

// Every number and status text is formatted here; snprintf keeps it inside the 256 bytes.
static char line[256];
constexpr int fileNameShown = sizeof line - sizeof "file: " - 1; // 248: "file: ", name, " ", NUL
static_assert(fileNameShown <= static_cast<int>(sizeof currentFile));

static void drawLine(int colour, int column, int row) { drawText(screen, line, colour, column, row); }

static void drawStatusRows(const Moment& now) {
    std::snprintf(line, sizeof line, "measure: %4.0u", now.measure);
    drawLine(measureColour, measureColumn, firstStatusRow);
    drawText(screen, playing.load() ? "Seq: Play" : "Seq: Stop", modeColour, seqColumn, firstStatusRow);
    std::snprintf(line, sizeof line, "tempo: %d ", song.tempo);
    drawLine(tempoColour, tempoColumn, firstStatusRow);
    drawText(screen, now.sequencer ? "Mode: Sequencer  " : "Mode: Performance", modeColour, modeColumn,
             secondStatusRow);
    drawText(screen, trackOn(drumTrack) ? "Kick: ON " : "Kick: OFF", kickColour, kickColumn, secondStatusRow);
    // A name too long for the line shows its first 248 characters and the closing space; the
    // precision also keeps the read inside the array should it lack a terminator.
    std::snprintf(line, sizeof line, "file: %.*s ", fileNameShown, currentFile);
    drawLine(fileColour, fileColumn, secondStatusRow);
    for (int s = 0; s < slotCount; ++s) {
        std::snprintf(line, sizeof line, "SAMP%d: %.*s ", s + 1, nameBytes, song.sampleNames[s]);
        drawLine(slotLinesColour[s / 2], rightSlotColumn * (s % 2), firstSlotRow + s / 2);
    }
}

static void drawHeader() {
    const unsigned w = seqDispWindow;
    std::snprintf(line, sizeof line,
                  "# |K|Sa#|Track Name     |Sample Offset | On  |Loop| Vol |"
                  "%3.3u     %3.3u     %3.3u     %3.3u     %3.3u     %3.3u     %3.3u     %3.3u",
                  w, w + 8, w + 16, w + 24, w + 32, w + 40, w + 48, w + 56);
    drawLine(headerColour, 0, headerRow);
}

// The fields that only sample tracks show: playhead, slot, row number, key, name, offset,
// loop length and volume. A `sample` outside 0..3 (possible in a loaded file) is shown as its
// number in the colours of an empty slot 0.
static void drawTrackFields(const Moment& now, int t, int row, int slot, int e) {
    // The step that plays: past step 1023 the pattern plays again from step 0.
    const auto step = static_cast<uint32_t>(patternIndex(now.measure));
    if (now.sequencer && step >= seqDispWindow && step < seqDispWindow + stepsInView)
        drawText(screen, "-", playheadColour, firstStepScreenColumn + static_cast<int>(step - seqDispWindow), row);
    const Track& track = song.tracks[t];
    std::snprintf(line, sizeof line, "%lld", static_cast<long long>(track.sample) + 1);
    drawLine(fieldColours[slotBase + slot + e], slotColumn, row);
    std::snprintf(line, sizeof line, "%d", t + 1);
    drawLine(fieldColours[rowNumberBase + e], 0, row);
    drawText(screen, keyKey[t], fieldColours[keyLabelBase + e], keyLabelColumn, row);
    std::snprintf(line, sizeof line, "%.*s", nameBytes, song.trackNames[t]);
    drawLine(fieldColours[nameBase + 2 * slot + e], nameColumn, row);
    std::snprintf(line, sizeof line, "%u", track.offset);
    drawLine(fieldColours[offsetBase + e], offsetColumn, row);
    std::snprintf(line, sizeof line, "%d", track.length);
    drawLine(fieldColours[lengthBase + e], lengthColumn, row);
    std::snprintf(line, sizeof line, "%d", trackVolume(t));
    drawLine(fieldColours[volumeBase + e], volumeColumn, row);
}

// A "*" on every set step in view. Neighbouring marks are drawn as one run: the glyphs advance
// exactly one cell, so a run paints the same pixels as its marks one by one, at a fraction of
// the rendering cost of a fully patterned window.
static void drawPatternMarks(int t, int row, int colour) {
    char run[stepsInView + 1];
    int k = 0;
    while (k < stepsInView) {
        if (patternStep(t, static_cast<int>(seqDispWindow) + k) == 0) {
            ++k;
            continue;
        }
        const int first = k;
        while (k < stepsInView && patternStep(t, static_cast<int>(seqDispWindow) + k) != 0) run[k++ - first] = '*';
        run[k - first] = '\0';
        drawText(screen, run, colour, firstStepScreenColumn + first, row);
    }
}

static void drawTrackRow(const Moment& now, int t) {
    const int row = firstTrackRow + t;
    const int32_t stored = song.tracks[t].sample;
    const bool inRange = stored >= 0 && stored < slotCount;
    const int slot = inRange ? stored : 0;
    // An `on` above 1 gives an index above 39, which drawText shows in entry 0.
    const int onByte = trackOnByte(t);
    const bool on = onByte != 0;
    drawText(screen, rowRuler, rulerBase + t % 2 + 2 * slot + 8 * onByte, 0, row);

    int e = 0; // the drum channel's marks always take the loaded colours
    if (t == drumTrack) {
        drawText(screen, "Drum Channel", drumLabelColour, drumLabelColumn, row);
    } else {
        e = inRange && mainSample[slot] != nullptr ? 0 : emptySlotShift;
        drawTrackFields(now, t, row, slot, e);
    }

    drawText(screen, on ? "ON " : "OFF", onColours[now.sequencer ? 1 : 0][on ? 1 : 0], onColumn, row);

    drawPatternMarks(t, row, fieldColours[markBase + e]);
}

static void drawCursor(int cursorRow, int cursorCol) {
    const int row = firstTrackRow + cursorRow;
    if (cursorCol < columnFirstStep) {
        drawText(screen, "[", cursorColour, cursorLeft[cursorCol], row);
        drawText(screen, "]", cursorColour, cursorRight[cursorCol], row);
        return;
    }
    const int k = cursorCol - columnFirstStep;
    const bool set = patternStep(cursorRow, static_cast<int>(seqDispWindow) + k) != 0;
    drawText(screen, set ? "*" : "-", cursorColour, firstStepScreenColumn + k, row);
}

static void paint(const Moment& now, int cursorRow, int cursorCol) {
    drawStatusRows(now);
    drawHeader();
    for (int t = 0; t <= drumTrack; ++t) drawTrackRow(now, t);
    drawCursor(cursorRow, cursorCol);
}

void drawMainScreen(int cursorRow, int cursorCol) {
    redraw.store(false);
    const Moment now{totalMeasure.load(), seqMode.load()};
    // The periodic redraw mostly paints what is there already: it is recorded first, and only
    // drawn and presented when some text, colour or place differs from the last one drawn.
    beginFrame();
    paint(now, cursorRow, cursorCol);
    if (frameRepeatsTheLast()) return;
    if (!drawRecordedFrame()) paint(now, cursorRow, cursorCol);
    presentScreen();
}
