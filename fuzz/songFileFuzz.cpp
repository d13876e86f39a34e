// Fuzz target: a song file. The input's first 45260 bytes (fewer: a short file) are the file,
// loaded the way the 'l' command loads it: read over the record, repaired, the four samples
// loaded again by the names it holds, every loop rebuilt. The song then plays in both modes
// through measure ends and is drawn. Bytes past the file are a script of further commands:
// callbacks, loop rebuilds, transport commands, track edits and redraws.
//
// Loops are built at a few short loop lengths rather than at the song's tempo: what the record
// drives (slots, offsets, slices, volumes, patterns) is the same at any length, and a song at
// tempo 15 would spend every run rendering 230 MB of loops. The tempo's own bytes are still
// read and repaired; the tests of the tempo cover the lengths it gives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "fuzz/fuzzHarness.h"
#include "screen/mainScreen.h"
#include "song/songFile.h"

// Slots of every kind: longer than most slices, shorter than a slice, shorter than a frame,
// empty. Kept short so that a loop renders quickly at any tempo.
static std::vector<uint8_t> slots[4];

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setUpFuzzing(argc, argv);
    slots[0].resize(20000);
    for (size_t i = 0; i < slots[0].size(); ++i) slots[0][i] = static_cast<uint8_t>(i * 7);
    slots[1].assign(3000, 0x40);
    slots[2] = {1, 2, 3, 4, 5, 6};
    // Files a loaded name may find: a short WAV in the device format, and names that are no WAV.
    static const uint8_t wav[] = {
        'R', 'I', 'F',  'F',  44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC,
        0,   0,   0x10, 0xB1, 2,  0, 4, 0, 16,  0,   'd', 'a', 't', 'a', 8,   0,   0,  0, 1, 2, 3, 4, 5, 6, 7,    8};
    writeInput("kick.wav", wav, sizeof wav);
    writeInput("text.wav", reinterpret_cast<const uint8_t*>("no audio here"), 13);
    return 0;
}

// The four names may only name files in the working folder: a '/' becomes '_', so that no
// input reaches a file or a device elsewhere on the machine.
static void keepNamesInTheFolder(std::vector<uint8_t>& file) {
    const size_t names = std::min<size_t>(file.size(), sizeof song.sampleNames);
    std::replace(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(names), uint8_t{'/'}, uint8_t{'_'});
}

// What the repair promises of every loaded record, and the length it was built at.
static void checkRepaired(uint32_t length) {
    bool sound = song.tempo >= minTempo && song.tempo <= maxTempo && loopLength == length;
    for (int t = 0; t <= drumTrack; ++t) {
        const Track& track = song.tracks[t];
        sound = sound && track.sample >= 0 && track.sample < slotCount && track.length >= 1 &&
                static_cast<uint32_t>(track.length) <= loopLengthForTempo(song.tempo) / 4 && track.volume >= 0 &&
                track.volume <= maxVolume && std::memchr(song.trackNames[t], 0, nameBytes) != nullptr;
    }
    for (const auto& name : song.sampleNames) sound = sound && std::memchr(name, 0, nameBytes) != nullptr;
    if (!sound) std::abort();
}

// Each command is 11 bytes: track, cursor column, step (4), command, argument (4).
static void runScript(InputBytes& script) {
    int rebuilds = 0;
    int redraws = 0;
    while (!script.empty()) {
        const int track = script.byte() % (drumTrack + 1);
        const int column = script.byte() % (columnLast + 1);
        const uint32_t shown = script.u32() % 1100;
        // The step the cursor shows, none on a field column.
        const std::optional<uint32_t> step = column >= columnFirstStep ? std::optional<uint32_t>(shown) : std::nullopt;
        const uint8_t command = script.byte();
        const uint32_t argument = script.u32();
        switch (command % 12) {
        case 0: callbackOnce(argument % (std::min<uint32_t>(65536, 3 * measureBytes()) + 1)); break;
        case 1:
            // A tempo key's rebuild, at a loop length of up to 16 KiB, a few times an input.
            if (++rebuilds > 3) break;
            song.tempo = std::clamp(static_cast<int>(argument % 1000), minTempo, maxTempo);
            rebuildLoops(4 * (1 + argument / 1000 % 4096));
            break;
        case 2: startStopSequencer(); break;
        case 3: playFromCursorOrHalt(step); break;
        case 4: toggleMode(); break;
        case 5: loadPatternColumn(step); break;
        case 6: snapshotPatternColumn(step); break;
        case 7: incLoop(track, 1 + static_cast<int>(argument % 20)); break;
        case 8: decLoop(track, 1 + static_cast<int>(argument % 20)); break;
        case 9: (argument & 1) ? incLength(track) : decLength(track); break;
        case 10: setTrackVolume(track, static_cast<int32_t>(argument % 256)); break;
        default:
            if (++redraws > 1) break;
            seqDispWindow = (argument % (lastWindow / windowStep + 1)) * windowStep;
            drawMainScreen(track, column);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetSystem(slots);
    const size_t fileBytes = std::min(size, songBytes);
    std::vector<uint8_t> file(data, data + fileBytes);
    keepNamesInTheFolder(file);
    writeInput("fuzz.lll", file.data(), file.size());
    InputBytes script{data + fileBytes, size - fileBytes, 0};
    loadSongFile("fuzz.lll");
    const uint32_t length = shortLoopLength(script.byte());
    rebuildLoops(length);
    checkRepaired(length);

    const uint32_t measureSeed = script.u32();
    const uint32_t step = script.u32() % 1100;
    playBothModes(measureSeed, step, 4 + script.u32() % 65533);
    // A redraw costs as much as the rest of a run: inputs of a whole number of words, the whole
    // song file among them, draw the loaded song; the script may draw once more.
    const int row = script.byte() % (drumTrack + 1);
    const int column = script.byte() % (columnLast + 1);
    if (size % 4 == 0) drawMainScreen(row, column);
    runScript(script);
    return 0;
}
