// Keyboard commands: the key table and the shell's own commands. Everything here runs on the
// main thread; commands that rebuild loops take the audio lock inside the engine's operations.
#include "app/keys.h"

#include <algorithm>
#include <cstring>

#include "app/instrument.h"
#include "app/sampleCommand.h"
#include "app/songCommands.h"
#include "audio/loops.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "screen/prompt.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"

static uint32_t randomState = 0;

std::optional<uint32_t> cursorStep() {
    if (cursorCol < columnFirstStep) return std::nullopt;
    return seqDispWindow + cursorCol - columnFirstStep;
}

static void stopProgram(int) { running = false; }

// The tempo keys stop at the engine's bounds: a press there changes and rebuilds nothing. So
// does a press towards loops longer than the loop memory can hold (a process with little
// address space). The stored tempo always lies within them (start-up, these keys and song
// loads keep it so).
// A jump's renders that take longer than a moment go on beside the main loop (the old loops
// play until the new ones are whole); the next tempo key waits for them, so that none is lost
// or out of order.
static void moveTempo(int delta) {
    int tempo = std::clamp(song.tempo + delta, minTempo, maxTempo);
    if (tempo == song.tempo || !startTempoChange(tempo, tempoWaitMs)) return;
    song.tempo = tempo;
}

static void flipDrumChannel(int) { setTrackOn(drumTrack, !trackOn(drumTrack)); }

// Cursor and pattern window: each moves only while it stays inside the grid.
static void moveColumn(int delta) {
    int column = cursorCol + delta;
    if (column >= 0 && column <= columnLast) cursorCol = column;
}
static void moveRow(int delta) {
    int row = cursorRow + delta;
    if (row >= 0 && row <= rowLast) cursorRow = row;
}
static void setColumn(int column) { cursorCol = column; }
static void moveWindow(int delta) {
    bool inside = delta < 0 ? seqDispWindow >= windowStep : seqDispWindow < lastWindow;
    if (inside) seqDispWindow += delta;
}

// A fresh slice offset of 30 random bits, brought into the sample's range by SetLoop.
static void randomOffset(int) {
    if (cursorRow == drumTrack) return; // the drum channel's loop is not cut from a slot
    uint32_t low = static_cast<uint32_t>(nextRandom());
    uint32_t high = static_cast<uint32_t>(nextRandom());
    SetLoop(slotData(song.tracks[cursorRow].sample), cursorRow, low + 32768u * high);
}

// Volume steps: the fine keys move by 1 and stop at a bound, the coarse keys move by 10 and
// land on the bound when they would pass it.
static int32_t raisedVolume(int32_t volume, bool coarse) {
    if (coarse) return volume > maxVolume - coarseVolumeStep ? maxVolume : volume + coarseVolumeStep;
    return volume < maxVolume ? volume + 1 : volume;
}
static int32_t loweredVolume(int32_t volume, bool coarse) {
    if (coarse) return volume > coarseVolumeStep ? volume - coarseVolumeStep : 0;
    return volume > 0 ? volume - 1 : volume;
}

// The slot keys rebuild the loop even when the slot stays at its bound; the offset stays.
static void stepSlot(bool raise) {
    Track& track = song.tracks[cursorRow];
    if (raise && track.sample < slotCount - 1) ++track.sample;
    if (!raise && track.sample > 0) --track.sample;
    rebuildLoop(cursorRow);
}

static void renameTrack() {
    char typed[256];
    if (inputData(typed, "Enter Track Name", nameBytes - 1) == 1) {
        // Cut to the field's 19 characters; the rest of the field is cleared, so a song file
        // keeps no trace of an older, longer name.
        char* name = song.trackNames[cursorRow];
        std::strncpy(name, typed, nameBytes - 1);
        name[nameBytes - 1] = '\0';
    }
}

// The six column keys: each raises or lowers the field under the cursor by its size, the
// offset steps it moves (fine, medium or coarse); the coarse pair moves the volume by 10.
static void columnCommand(bool raise, int count) {
    int row = cursorRow;
    switch (cursorCol) {
    case columnSlot: stepSlot(raise); break;
    case columnName: renameTrack(); break;
    case columnOffset: raise ? incLoop(row, count) : decLoop(row, count); break;
    case columnOn: muteToggle(row); break;
    case columnLoop: raise ? incLength(row) : decLength(row); break;
    case columnVolume: {
        bool coarse = count == coarseStep;
        int32_t volume = trackVolume(row);
        setTrackVolume(row, raise ? raisedVolume(volume, coarse) : loweredVolume(volume, coarse));
        break;
    }
    default: setPatternStep(row, static_cast<int>(*cursorStep()), raise ? 1 : 0); break;
    }
}

static void raiseColumn(int count) { columnCommand(true, count); }
static void lowerColumn(int count) { columnCommand(false, count); }

// The key table. Legend: {key, command, argument}. Mute keys pass the track; cursor keys the
// move; column keys their size in offset steps; F1..F4 the slot. Every other key, the
// modifier keys included, has no command.
const KeyBinding keyTable[] = {
    {SDLK_ESCAPE, stopProgram, 0},
    {SDLK_MINUS, moveTempo, -1},
    {SDLK_EQUALS, moveTempo, +1},

    {SDLK_1, muteToggle, 0},
    {SDLK_2, muteToggle, 1},
    {SDLK_3, muteToggle, 2},
    {SDLK_4, muteToggle, 3},
    {SDLK_5, muteToggle, 4},
    {SDLK_6, muteToggle, 5},
    {SDLK_7, muteToggle, 6},
    {SDLK_8, muteToggle, 7},
    {SDLK_9, muteToggle, 8},
    {SDLK_0, muteToggle, 9},
    {SDLK_q, muteToggle, 10},
    {SDLK_w, muteToggle, 11},
    {SDLK_e, muteToggle, 12},
    {SDLK_r, muteToggle, 13},
    {SDLK_t, muteToggle, 14},
    {SDLK_y, muteToggle, 15},
    {SDLK_u, muteToggle, 16},
    {SDLK_i, muteToggle, 17},
    {SDLK_o, muteToggle, 18},
    {SDLK_p, muteToggle, 19},
    {SDLK_k, flipDrumChannel, 0},

    {SDLK_LEFT, moveColumn, -1},
    {SDLK_RIGHT, moveColumn, +1},
    {SDLK_UP, moveRow, -1},
    {SDLK_DOWN, moveRow, +1},
    {SDLK_HOME, setColumn, columnOn},
    {SDLK_END, setColumn, columnEnd},
    {SDLK_PAGEUP, moveWindow, -static_cast<int>(windowStep)},
    {SDLK_PAGEDOWN, moveWindow, +static_cast<int>(windowStep)},

    {SDLK_F12, randomOffset, 0},
    {SDLK_g, raiseColumn, fineStep},
    {SDLK_b, lowerColumn, fineStep},
    {SDLK_d, raiseColumn, mediumStep},
    {SDLK_c, lowerColumn, mediumStep},
    {SDLK_f, raiseColumn, coarseStep},
    {SDLK_v, lowerColumn, coarseStep},

    {SDLK_SPACE, [](int) { startStopSequencer(); }, 0},
    {SDLK_BACKQUOTE, [](int) { playFromCursorOrHalt(cursorStep()); }, 0},
    {SDLK_m, [](int) { toggleMode(); }, 0},
    {SDLK_RETURN, [](int) { loadPatternColumn(cursorStep()); }, 0},
    {SDLK_TAB, [](int) { snapshotPatternColumn(cursorStep()); }, 0},

    {SDLK_s, [](int) { saveSong(); }, 0},
    {SDLK_l, [](int) { loadSong(); }, 0},
    {SDLK_F1, loadSample, 0},
    {SDLK_F2, loadSample, 1},
    {SDLK_F3, loadSample, 2},
    {SDLK_F4, loadSample, 3},
};
const int keyTableSize = sizeof keyTable / sizeof keyTable[0];

void handleKey(SDLKey key) {
    for (const KeyBinding& binding : keyTable) {
        if (binding.key == key) {
            binding.command(binding.argument);
            return;
        }
    }
}

void seedRandom(uint32_t seed) { randomState = seed; }

int nextRandom() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}
