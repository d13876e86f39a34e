// Writes the demo kit into a folder: four loops of eight beats at 120 beats per minute in the
// device format (beat.wav, bass.wav, chords.wav, lead.wav) and demo.lll, a song that cuts
// them up over 64 sequencer steps. Usage: demoKit FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "song/song.h"
#include "song/songFile.h"
#include "tools/synth.h"

namespace {

constexpr std::size_t loopFrames = 176400; // eight beats at 120 bpm: 705600 bytes
constexpr int sixteenths = 32;
constexpr uint32_t beatBytes = 88200;
constexpr uint32_t measureBytes = 2 * beatBytes;

std::size_t at16th(int i) { return static_cast<std::size_t>(i) * loopFrames / sixteenths; }

// The drum break, one character per sixteenth: two bars of groove, a fill in beats 4-5. Its
// kicks fall between the beats, where the drum channel's kick on every beat leaves room.
Mix beatLoop() {
    const char* kick = "......x...x..x.........x.....x..";
    const char* snare = "....x.......x.....x.xxxx....x..x";
    const char* hat = "x.x.x.x.x.x.x.xxx.x.....x.x.x.x.";
    Mix mix = silentMix(loopFrames);
    for (int i = 0; i < sixteenths; ++i) {
        if (kick[i] == 'x') addKick(mix, at16th(i), 0.7f);
        // The fill grows louder towards the bar line.
        if (snare[i] == 'x') addSnare(mix, at16th(i), i >= 18 && i < 24 ? 0.25f + 0.08f * (i - 18) : 0.6f, 0.1f);
        if (hat[i] == 'x') addHat(mix, at16th(i), i % 4 == 2 ? 0.35f : 0.22f, 0.4f);
    }
    normalise(mix, 0.5f);
    return mix;
}

// A bass line on A for four beats, then on F; one MIDI note per eighth, -1 a rest.
Mix bassLoop() {
    const int notes[16] = {45, -1, 45, 57, 45, -1, 43, 45, 41, -1, 41, 53, 41, 43, 48, 40};
    Mix mix = silentMix(loopFrames);
    const std::size_t eighth = loopFrames / 16;
    for (int i = 0; i < 16; ++i) {
        if (notes[i] < 0) continue;
        addNote(mix, i * eighth, eighth * 4 / 5, noteHz(notes[i]), Wave::saw, 700.0, 0.5f, 0.0f);
        addNote(mix, i * eighth, eighth * 4 / 5, noteHz(notes[i] - 12), Wave::sine, 0.0, 0.35f, 0.0f);
    }
    normalise(mix, 0.5f);
    return mix;
}

// A soft pad under off-beat stabs: A minor 7 for four beats, then F major 7.
Mix chordsLoop() {
    const int chords[2][4] = {{57, 60, 64, 67}, {53, 57, 60, 64}};
    const float pans[4] = {-0.5f, -0.15f, 0.15f, 0.5f};
    Mix mix = silentMix(loopFrames);
    const std::size_t half = loopFrames / 2;
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 4; ++v) {
            double hz = noteHz(chords[c][v]);
            addNote(mix, c * half, half, hz, Wave::saw, 900.0, 0.08f, pans[v]);
            for (int beat = 0; beat < 4; ++beat) {
                std::size_t stab = c * half + at16th(4 * beat + 2);
                addNote(mix, stab, loopFrames / 32, hz, Wave::square, 2500.0, 0.1f, -pans[v]);
            }
        }
    }
    normalise(mix, 0.45f);
    return mix;
}

// A pentatonic melody in sixteenths, with an echo three sixteenths behind that wraps round.
Mix leadLoop() {
    struct Note {
        int start, length, midi;
    };
    // clang-format off
    const Note melody[] = {
        {0, 2, 76}, {2, 2, 79}, {4, 3, 81}, {8, 2, 79}, {10, 2, 76}, {12, 4, 74},
        {16, 2, 72}, {18, 2, 74}, {20, 3, 76}, {24, 2, 72}, {26, 2, 69}, {28, 3, 69},
    };
    // clang-format on
    Mix mix = silentMix(loopFrames);
    for (const Note& n : melody) {
        std::size_t frames = at16th(n.start + n.length) - at16th(n.start) - 400;
        addNote(mix, at16th(n.start), frames, noteHz(n.midi), Wave::square, 3000.0, 0.3f, 0.0f);
        addNote(mix, at16th(n.start), frames, noteHz(n.midi + 12), Wave::sine, 0.0, 0.1f, 0.0f);
    }
    addEcho(mix, 3 * loopFrames / sixteenths, 0.4f, 3);
    normalise(mix, 0.45f);
    return mix;
}

// clang-format off
struct DemoTrack {
    const char* name;
    int slot;
    int length;
    uint32_t offset;  // bytes
    int volume;
    bool on;          // heard in performance mode
    const char* steps; // 64 steps in blocks of four: x sounds, . is silent
};

// The arrangement: chords alone, then hats, kick, drums and bass come in; the whole break,
// bass and lead; everything with the stabs; a cut-up section; a breakdown to chords and lead;
// a build with the snare roll; the full groove again; and down to the chords alone. Tracks of
// one slice play the whole eight beats over four steps; the others repeat a part of them.
const DemoTrack demoTracks[] = {
  //  name          slot len offset               vol  on   steps 0 .. 63
    {"groove",       0,  2, 0,                    110, false, ".... .... xxxx xxxx .... .... .... .... .... .... .... .... .... .... xxxx ...."},
    {"break",        0,  1, 0,                    110, true,  ".... .... .... .... xxxx xxxx xxxx xxx. xxxx xxx. .... .... .... xxxx .... ...."},
    {"drum fill",    0,  4, 2 * measureBytes,     110, false, ".... .... .... .... .... .... .... ...x .... ...x .... .... .... .... .... ...."},
    {"snare roll",   0, 16, beatBytes,            110, false, ".... .... .... ...x .... .... .... .... .... .... .... .... ..xx .... .... ...."},
    {"hats",         0, 16, beatBytes / 2,        100, false, ".... xxxx xxxx .... .... .... xxxx xxxx xxxx .... .... xxxx xxxx xxxx .... ...."},
    {"bass",         1,  1, 0,                    110, true,  ".... .... .... .... xxxx xxxx xxxx xxxx xxxx .... .... .... .... xxxx .... ...."},
    {"bass A",       1,  2, 0,                    110, false, ".... .... .... xxxx .... .... .... .... .... .... .... .... .... .... xxxx xx.."},
    {"bass pump",    1,  8, 0,                    110, false, ".... .... .... .... .... .... .... .... .... xxxx .... .... xxxx .... .... ...."},
    {"chords",       2,  1, 0,                    110, true,  "xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxxx .... xxxx xxxx xxxx xxxx xxxx xxxx"},
    {"chords F",     2,  4, 2 * measureBytes,     110, false, ".... .... .... .... .... .... .... .... .... xxxx .... .... .... .... .... ...."},
    {"chord stab",   2, 16, beatBytes / 2,        100, false, ".... .... .... .... .... .... xxxx xxxx xxxx xxxx .... .... .... xxxx .... ...."},
    {"lead",         3,  1, 0,                    100, false, ".... .... .... .... xxxx xxxx .... xxxx xxxx .... xxxx xxxx .... xxxx .... ...."},
    {"lead A",       3,  2, 0,                    100, false, ".... .... .... .... .... .... xxxx .... .... .... .... .... .... .... .... ...."},
    {"lead stutter", 3,  8, 3 * beatBytes,        90,  false, ".... .... .... .... .... .... .... .... .... xxxx .... .... .... .... .... ...."},
};
// The drum channel's kick on every beat, in the arrangement too.
const char* kickSteps = ".... .... xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxxx .... .... .... xxxx xxxx xx..";
// clang-format on

void setSteps(int track, const char* steps) {
    int step = 0;
    for (const char* c = steps; *c != '\0'; ++c) {
        if (*c == ' ') continue;
        song.tracks[track].pattern[step++] = *c == 'x' ? 1 : 0;
    }
}

// The demo song as the program would save it after building it by hand: start-up values first.
void buildDemoSong() {
    startUpRecord(song);
    const char* slots[slotCount] = {"beat.wav", "bass.wav", "chords.wav", "lead.wav"};
    for (int s = 0; s < slotCount; ++s) std::snprintf(song.sampleNames[s], nameBytes, "%s", slots[s]);
    int t = 0;
    for (const DemoTrack& d : demoTracks) {
        Track& track = song.tracks[t];
        track.sample = d.slot;
        track.length = d.length;
        track.offset = d.offset;
        track.volume = d.volume;
        track.on = d.on ? 1 : 0;
        std::snprintf(song.trackNames[t], nameBytes, "%s", d.name);
        setSteps(t, d.steps);
        ++t;
    }
    setSteps(drumTrack, kickSteps);
}

bool writeLoop(const std::string& folder, const char* name, const Mix& mix) {
    std::string path = folder + "/" + name;
    if (writeWav(path.c_str(), toPcm(mix))) return true;
    std::fprintf(stderr, "demoKit: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demoKit FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool written = writeLoop(folder, "beat.wav", beatLoop()) && writeLoop(folder, "bass.wav", bassLoop()) &&
                   writeLoop(folder, "chords.wav", chordsLoop()) && writeLoop(folder, "lead.wav", leadLoop());
    buildDemoSong();
    std::string songPath = folder + "/demo.lll";
    if (!written || !writeSongFile(songPath.c_str(), song)) {
        if (written) std::fprintf(stderr, "demoKit: cannot write %s\n", songPath.c_str());
        return 1;
    }
    return 0;
}
