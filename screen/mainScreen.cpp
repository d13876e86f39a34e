// The main screen, painted whole on every redraw and never cleared: each text covers its cells
// with its background, and each track row is first repainted by its row ruler.
#include "screen/mainScreen.h"

#include <cstdio>
#include <cstring>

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

static void drawLine(int colour, int column, int row) { drawText(screen, line, colour, column, row); }

// The status texts whose length varies: tempo, file and the four slots' names. Each covers the
// whole of what it drew at the last redraw: the cells that a shorter text leaves are painted
// over with spaces in its colour first, so that any text drawn there after (the mode text,
// under a long file name) stays.
enum VariableText { tempoText, fileText, firstSlotText, variableTextCount = firstSlotText + slotCount };
struct TextPlace {
    int colour, column, row;
};
constexpr TextPlace variablePlaces[variableTextCount] = {
    {tempoColour, tempoColumn, firstStatusRow}, {fileColour, fileColumn, secondStatusRow},
    {slotLinesColour[0], 0, firstSlotRow},      {slotLinesColour[0], rightSlotColumn, firstSlotRow},
    {slotLinesColour[1], 0, firstSlotRow + 1},  {slotLinesColour[1], rightSlotColumn, firstSlotRow + 1},
};
static char variableTexts[variableTextCount][sizeof line];
static int paintedLength[variableTextCount]; // cells of this redraw's texts
static int drawnLength[variableTextCount];   // cells each covered on the screen at the last one

// The file text ends in the screen's last column: a longer name shows its end (what tells
// files apart), after "...".
constexpr int lastScreenColumn = firstStepScreenColumn + stepsInView - 1;
constexpr int fileNameCells = lastScreenColumn + 1 - fileColumn - static_cast<int>(sizeof "file: " - 1) - 1;
constexpr char cutMark[] = "...";
constexpr int cutNameCells = fileNameCells - static_cast<int>(sizeof cutMark - 1);

static int formatFileText(char* text) {
    // The bound keeps the read inside the array should it lack a terminator.
    const auto length = static_cast<int>(strnlen(currentFile, sizeof currentFile));
    if (length <= fileNameCells) return std::snprintf(text, sizeof line, "file: %.*s ", length, currentFile);
    return std::snprintf(text, sizeof line, "file: %s%.*s ", cutMark, cutNameCells,
                         currentFile + (length - cutNameCells));
}

static void formatVariableTexts() {
    paintedLength[tempoText] = std::snprintf(variableTexts[tempoText], sizeof line, "tempo: %d ", song.tempo);
    paintedLength[fileText] = formatFileText(variableTexts[fileText]);
    for (int s = 0; s < slotCount; ++s)
        paintedLength[firstSlotText + s] = std::snprintf(variableTexts[firstSlotText + s], sizeof line, "SAMP%d: %.*s ",
                                                         s + 1, nameBytes, song.sampleNames[s]);
}

static void coverWhatTheyLeave() {
    static char blanks[sizeof line];
    if (blanks[0] != ' ') std::memset(blanks, ' ', sizeof blanks - 1);
    for (int i = 0; i < variableTextCount; ++i) {
        const int left = drawnLength[i] - paintedLength[i];
        if (left <= 0) continue;
        const TextPlace& at = variablePlaces[i];
        drawText(screen, blanks + (sizeof blanks - 1 - left), at.colour, at.column + paintedLength[i], at.row);
    }
}

static void drawVariableText(int i) {
    const TextPlace& at = variablePlaces[i];
    drawText(screen, variableTexts[i], at.colour, at.column, at.row);
}

static void drawStatusRows(const Moment& now) {
    formatVariableTexts();
    coverWhatTheyLeave();
    std::snprintf(line, sizeof line, "measure: %4.0u", now.measure);
    drawLine(measureColour, measureColumn, firstStatusRow);
    drawText(screen, playing.load() ? "Seq: Play" : "Seq: Stop", modeColour, seqColumn, firstStatusRow);
    drawVariableText(tempoText);
    drawText(screen, now.sequencer ? "Mode: Sequencer  " : "Mode: Performance", modeColour, modeColumn,
             secondStatusRow);
    drawText(screen, trackOn(drumTrack) ? "Kick: ON " : "Kick: OFF", kickColour, kickColumn, secondStatusRow);
    drawVariableText(fileText);
    for (int s = 0; s < slotCount; ++s) drawVariableText(firstSlotText + s);
}

void forgetStatusTexts() {
    for (int& length : drawnLength) length = 0;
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
    std::memcpy(drawnLength, paintedLength, sizeof drawnLength);
    if (frameRepeatsTheLast()) return;
    if (!drawRecordedFrame()) paint(now, cursorRow, cursorCol);
    presentScreen();
}
