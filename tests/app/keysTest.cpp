// The key table, driven through the main loop with SDL key events, on the running system
// (start-up done, the audio device paused so that nothing moves between a key and the check).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/instrument.h"
#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "song/sampleLoads.h"
#include "song/samples.h"
#include "song/song.h"
#include "song/songFile.h"
#include "tests/app/workFolder.h"

namespace {

constexpr uint32_t rampBytes = 1000000; // slots 1 and 3 hold this; 0 and 2 stay empty
constexpr uint8_t marker = 0x5A;        // what every loop holds before a key

// Everything a key may change.
struct State {
    Song song;
    int row, col;
    uint32_t window;
    bool running, redraw, seqMode, playing;
    uint32_t totalMeasure, loopLength;
};

// Copies the song as raw bytes instead of assigning it, so padding comes along too. That matters
// because difference compares the records byte by byte. The atomics are loaded one after another,
// which gives a consistent picture only while the audio device is paused.
State capture() {
    State s;
    std::memcpy(&s.song, &song, sizeof song);
    s.row = cursorRow;
    s.col = cursorCol;
    s.window = seqDispWindow;
    s.running = running;
    s.redraw = redraw.load();
    s.seqMode = seqMode.load();
    s.playing = playing.load();
    s.totalMeasure = totalMeasure.load();
    s.loopLength = loopLength;
    return s;
}

// Names the first difference, in the record's own terms.
std::string difference(const State& got, const State& want) {
    // An empty result means that the two states match, and run tests for exactly that. The plain
    // fields are each listed when they differ, while the song reports its first differing byte
    // only.
    std::ostringstream out;
    auto field = [&](const char* name, auto a, auto b) {
        if (a != b) out << name << ": got " << a << ", want " << b << "; ";
    };
    field("cursorRow", got.row, want.row);
    field("cursorCol", got.col, want.col);
    field("seqDispWindow", got.window, want.window);
    field("running", got.running, want.running);
    field("redraw", got.redraw, want.redraw);
    field("seqMode", got.seqMode, want.seqMode);
    field("playing", got.playing, want.playing);
    field("totalMeasure", got.totalMeasure, want.totalMeasure);
    field("loopLength", got.loopLength, want.loopLength);
    const auto* a = reinterpret_cast<const uint8_t*>(&got.song);
    const auto* b = reinterpret_cast<const uint8_t*>(&want.song);
    for (std::size_t i = 0; i < sizeof(Song); ++i) {
        if (a[i] == b[i]) continue;
        out << "song byte " << i;
        // Turns a flat byte index into a track and a position inside it. A byte at tracks + 2 *
        // sizeof(Track) + 5 prints as track 2, byte 5. The range test relies on the tracks lying
        // before trackNames in Song, and an index outside it prints as a bare number.
        std::size_t tracks = offsetof(Song, tracks), names = offsetof(Song, trackNames);
        if (i >= tracks && i < names) {
            out << " (track " << (i - tracks) / sizeof(Track) << ", byte " << (i - tracks) % sizeof(Track) << ")";
        }
        out << ": got " << int(a[i]) << ", want " << int(b[i]);
        // One changed integer can alter several bytes, and a wrong step can alter many tracks, so
        // the report stops at the first difference to stay readable.
        break;
    }
    return out.str();
}

// Queues the key without running anything. Use it when a prompt must find further keys already
// waiting. The ASSERT leaves only this helper, so a failed push marks the test as failed but the
// caller carries on.
void push(SDLKey key, SDLMod mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// Gives the key a main loop pass of its own, so its effects are complete before the next key or
// check. A key that opens a prompt needs push instead, with the answer queued behind it.
void press(SDLKey key, SDLMod mod = KMOD_NONE) {
    push(key, mod);
    mainLoopPass();
}

// Writes the cursor directly, with no bounds check and no redraw request. Columns from 6 on are
// pattern steps, and the step is window + col - 6: column 10 with window 8 is step 12. Leaving out
// the window puts it back to 0.
void at(int row, int col, uint32_t window = 0) {
    cursorRow = row;
    cursorCol = col;
    seqDispWindow = window;
}

// Overwrites each loop, the drum channel's included, over the present loopLength. It must
// therefore run after anything that changes the tempo, and before the key under test.
void markLoops() {
    for (int t = 0; t <= drumTrack; ++t) std::memset(loop[t], marker, loopLength);
}

// Samples the first 4096 bytes instead of the whole loop, which keeps the check over all tracks
// quick. One byte other than the marker there counts as a rebuild. The shortest loop in these
// tests is 84756 bytes, so the read stays inside it.
bool marked(int track) {
    for (uint32_t i = 0; i < 4096; ++i) {
        if (loop[track][i] != marker) return false;
    }
    return true;
}

// A loop as SetLoop renders it for the track's present slot, length and offset.
std::vector<uint8_t> renderedLoop(int track) {
    std::vector<uint8_t> expected(loopLength, 0);
    // Passing a local copy keeps the song's own offset out of renderLoop's reach, so working out
    // the expectation cannot alter the record being checked.
    uint32_t offset = song.tracks[track].offset;
    renderLoop(expected.data(), loopLength, slotData(song.tracks[track].sample), track, offset);
    return expected;
}

// untouched means that the marker is still there, rebuilt that the loop equals a fresh render, and
// silent that each byte is zero, as expected when the track's slot is empty.
enum class LoopAfter { untouched, rebuilt, silent };

// One row of a key table. before acts on the live globals, whereas change edits only the copied
// State that serves as the expectation. The same mod is sent with each of the keys.
struct KeyCase {
    std::string name;
    std::function<void()> before;
    std::vector<SDLKey> keys;
    SDLMod mod;
    std::function<void(State&)> change; // what the keys change, applied to the state before
    LoopAfter loopAfter;                // the cursor track's loop; every other one is untouched
};

// Returns a reference into the copied song, so a change function that writes through it edits the
// expectation and leaves the live song alone.
Track& track(State& s, int t) { return s.song.tracks[t]; }

// Starts the whole system anew in its own work folder for each test. Within one test the cases
// share that system, so a case begins with whatever the one before it left behind.
class KeyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeWorkFolder(true, true);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        ASSERT_EQ(startUp(), startedUp);
        // Comes after startUp, which has to open the device first. Without the pause, the audio
        // thread could move totalMeasure between capture and the comparison.
        SDL_PauseAudio(1);
        for (int slot : {1, 3}) {
            mainSample[slot] = static_cast<uint8_t*>(std::malloc(rampBytes));
            mainSampleLen[slot] = rampBytes;
            // Each slot gets a ramp of its own slope, 3 per byte in slot 1 and 5 in slot 3,
            // wrapping at 256. Byte 10 is 30 in one and 50 in the other, so a loop rendered from
            // the wrong slot or offset does not match.
            for (uint32_t i = 0; i < rampBytes; ++i) mainSample[slot][i] = static_cast<uint8_t>(i * (slot + 2));
        }
    }
    void TearDown() override {
        // Leaves the work folder before deleting it. Otherwise the process would keep a deleted
        // current folder, and relative paths would fail in the next test.
        chdir(GARNOVE_BINARY_DIR);
        std::filesystem::remove_all(folder);
    }

    // Predicts the state after the keys and compares it with the real one. The order matters:
    // before sets the scene, the loops are marked, redraw is cleared, and only then is the
    // snapshot taken that change turns into the expectation. Any field that change does not
    // mention must therefore stay as it was, redraw excepted.
    void run(const std::vector<KeyCase>& cases) {
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The Escape case leaves running false, so it is raised again for the case that
            // follows.
            running = true;
            c.before();
            markLoops();
            // Cleared so that the flag found afterwards can only come from the keys, not from the
            // set-up or an earlier case.
            redraw.store(false);
            State want = capture();
            c.change(want);
            want.redraw = true; // every key press asks for a redraw
            // Each key gets its own pass, so in a case with two keys the second acts on the result
            // of the first.
            for (SDLKey key : c.keys) press(key, c.mod);
            State got = capture();
            EXPECT_EQ(difference(got, want), "");
            for (int t = 0; t <= drumTrack; ++t) {
                // cursorRow is read after the keys have run. Cases that expect a changed loop must
                // therefore use keys that leave the row alone. In the others the cursor's own
                // track is checked as well.
                if (t == cursorRow && c.loopAfter != LoopAfter::untouched) continue;
                EXPECT_TRUE(marked(t)) << "loop of track " << t << " was rebuilt";
            }
            if (c.loopAfter == LoopAfter::rebuilt) {
                // Shows that the marker is gone, and the memcmp below then compares the full
                // loopLength. Rendering the expectation from the live song is sound because the
                // record has already been compared with want.
                EXPECT_FALSE(marked(cursorRow));
                EXPECT_EQ(std::memcmp(loop[cursorRow], renderedLoop(cursorRow).data(), loopLength), 0)
                    << "not rendered from slot " << song.tracks[cursorRow].sample;
            }
            if (c.loopAfter == LoopAfter::silent) {
                const uint8_t* l = loop[cursorRow];
                // Looks at the whole loop, so a rebuild that stopped early would leave marker
                // bytes behind and be noticed.
                EXPECT_TRUE(std::all_of(l, l + loopLength, [](uint8_t b) { return b == 0; })) << "not silent";
            }
        }
    }

    std::filesystem::path folder;
};

// For cases where the keys must leave the record alone. The redraw request is still expected,
// since run adds it after calling change.
void nothing(State&) {}

} // namespace

// insert returns false in second when the key is already in the set, so a repeated key is reported
// by its number. The table is constant data here, which is why this test does without the running
// system.
TEST(KeyTable, NoKeyIsBoundTwice) {
    std::set<int> keys;
    for (int i = 0; i < keyTableSize; ++i) {
        EXPECT_TRUE(keys.insert(keyTable[i].key).second) << "key " << keyTable[i].key << " bound twice";
    }
}

// Most moves are tried twice, once at the limit, where nothing may happen, and once a single step
// before it. Page Down moves the window by 8, from 216 to 224, and 224 is the last position: its
// final column, 69, shows step 224 + 63 = 287. The modifier cases expect the same result as the
// bare key.
TEST_F(KeyCommands, CursorWindowAndModifiers) {
    // clang-format off
    run({
        {"Left at column 0", [] { at(5, 0); }, {SDLK_LEFT}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Left", [] { at(5, 7); }, {SDLK_LEFT}, KMOD_NONE, [](State& s) { s.col = 6; }, LoopAfter::untouched},
        {"Right at column 69", [] { at(5, 69); }, {SDLK_RIGHT}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Right", [] { at(5, 68); }, {SDLK_RIGHT}, KMOD_NONE, [](State& s) { s.col = 69; }, LoopAfter::untouched},
        {"Up at row 0", [] { at(0, 3); }, {SDLK_UP}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Up", [] { at(1, 3); }, {SDLK_UP}, KMOD_NONE, [](State& s) { s.row = 0; }, LoopAfter::untouched},
        {"Down at row 40", [] { at(40, 3); }, {SDLK_DOWN}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Down", [] { at(39, 3); }, {SDLK_DOWN}, KMOD_NONE, [](State& s) { s.row = 40; }, LoopAfter::untouched},
        {"Home", [] { at(7, 60); }, {SDLK_HOME}, KMOD_NONE, [](State& s) { s.col = 3; }, LoopAfter::untouched},
        {"End", [] { at(7, 1); }, {SDLK_END}, KMOD_NONE, [](State& s) { s.col = 38; }, LoopAfter::untouched},
        {"Page Up at 0", [] { at(7, 10, 0); }, {SDLK_PAGEUP}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Page Up", [] { at(7, 10, 16); }, {SDLK_PAGEUP}, KMOD_NONE, [](State& s) { s.window = 8; },
         LoopAfter::untouched},
        {"Page Down at 224", [] { at(7, 10, 224); }, {SDLK_PAGEDOWN}, KMOD_NONE, nothing, LoopAfter::untouched},
        {"Page Down", [] { at(7, 10, 216); }, {SDLK_PAGEDOWN}, KMOD_NONE, [](State& s) { s.window = 224; },
         LoopAfter::untouched},
        {"Escape", [] { at(7, 10); }, {SDLK_ESCAPE}, KMOD_NONE, [](State& s) { s.running = false; },
         LoopAfter::untouched},
        {"Right with Shift held", [] { at(5, 10); }, {SDLK_RIGHT}, KMOD_LSHIFT, [](State& s) { s.col = 11; },
         LoopAfter::untouched},
        {"volume g with Ctrl held", [] { at(6, 5); setTrackVolume(6, 100); }, {SDLK_g}, KMOD_LCTRL,
         [](State& s) { track(s, 6).volume = 101; }, LoopAfter::untouched},
        {"mute key 1 with Alt held", [] { setTrackOn(0, false); }, {SDLK_1}, KMOD_LALT,
         [](State& s) { track(s, 0).on = 1; }, LoopAfter::untouched},
        {"Shift alone only redraws", [] { at(6, 5); }, {SDLK_LSHIFT, SDLK_RSHIFT}, KMOD_LSHIFT, nothing,
         LoopAfter::untouched},
        {"unbound keys do nothing", [] { at(6, 5); }, {SDLK_z, SDLK_F5, SDLK_a, SDLK_LCTRL}, KMOD_NONE, nothing,
         LoopAfter::untouched},
    });
    // clang-format on
}

TEST_F(KeyCommands, MuteKeysAndTheDrumChannel) {
    // The index is the track number: SDLK_1 is track 0, SDLK_0 track 9, SDLK_q track 10 and SDLK_p
    // track 19.
    const SDLKey muteKeys[20] = {SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_8, SDLK_9, SDLK_0,
                                 SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p};
    std::vector<KeyCase> cases;
    for (int t = 0; t < 20; ++t) {
        // The cursor waits on row 30, outside the 20 tracks that have a key. A mute key that acted
        // on the cursor's track instead of its own would show up as a wrong on flag.
        cases.push_back({"mute key of track " + std::to_string(t),
                         [] { at(30, 0); },
                         {muteKeys[t]},
                         KMOD_NONE,
                         [t](State& s) { track(s, t).on = !track(s, t).on; },
                         LoopAfter::untouched});
    }
    // Two presses cancel each other, which shows that the key toggles the flag and does not just
    // set it.
    cases.push_back(
        {"a mute key twice", [] { setTrackOn(0, true); }, {SDLK_1, SDLK_1}, KMOD_NONE, nothing, LoopAfter::untouched});
    // No cursor is set here, so it is still on row 30 from the mute key cases: k reaches the drum
    // channel from any row tried, without needing row 40.
    cases.push_back({"k flips the drum channel",
                     [] { setTrackOn(drumTrack, true); },
                     {SDLK_k},
                     KMOD_NONE,
                     [](State& s) { track(s, drumTrack).on = 0; },
                     LoopAfter::untouched});
    cases.push_back({"the on column on row 40",
                     [] {
                         at(40, 3);
                         setTrackOn(drumTrack, false);
                     },
                     {SDLK_g},
                     KMOD_NONE,
                     [](State& s) { track(s, drumTrack).on = 1; },
                     LoopAfter::untouched});
    // The flag's starting value does not matter. One flip by k and one by the on column must bring
    // it back, and they would not if the two keys worked on different flags.
    cases.push_back({"k and the on column flip the same flag",
                     [] { at(40, 3); },
                     {SDLK_k, SDLK_v},
                     KMOD_NONE,
                     nothing,
                     LoopAfter::untouched});
    // Elsewhere g, d and f raise a value while b, c and v lower it. In this column the six act
    // alike: starting from off, a lowering key must switch the track on too.
    for (SDLKey key : {SDLK_g, SDLK_b, SDLK_d, SDLK_c, SDLK_f, SDLK_v}) {
        cases.push_back({"on column key " + std::to_string(key),
                         [] {
                             at(12, 3);
                             setTrackOn(12, false);
                         },
                         {key},
                         KMOD_NONE,
                         [](State& s) { track(s, 12).on = 1; },
                         LoopAfter::untouched});
    }
    run(cases);
}

// The offset results follow from a step of 1378 bytes, with the sum rounded down to a multiple of
// 4. One step from 0 gives 1378, stored as 1376; one step back from 2752 gives 1374, stored as
// 1372. Four steps are 5512 and twenty are 27560, both already multiples of 4. The length runs
// through 1, 2, 4, 8, 16, 32 and wraps at both ends, whereas the slot stops at 0 and 3.
TEST_F(KeyCommands, ColumnCommands) {
    // Writes the record only and renders nothing, so the loop does not match it until a key
    // rebuilds it. Slots 1 and 3 hold data and lead to a rebuilt loop; 0 and 2 are empty and lead
    // to a silent one.
    auto setTrack = [](int t, int sample, uint32_t offset, int length) {
        song.tracks[t].sample = sample;
        song.tracks[t].offset = offset;
        song.tracks[t].length = length;
    };
    // clang-format off
    run({
        // Sample slot: a bound keeps the slot, and the loop is rebuilt all the same.
        {"g at slot 3", [=] { at(2, 0); setTrack(2, 3, 0, 4); }, {SDLK_g}, KMOD_NONE, nothing, LoopAfter::rebuilt},
        {"b at slot 0", [=] { at(2, 0); setTrack(2, 0, 0, 4); }, {SDLK_b}, KMOD_NONE, nothing, LoopAfter::silent},
        {"d to the next slot", [=] { at(2, 0); setTrack(2, 1, 0, 4); }, {SDLK_d}, KMOD_NONE,
         [](State& s) { track(s, 2).sample = 2; }, LoopAfter::silent},
        {"c to the previous slot", [=] { at(2, 0); setTrack(2, 2, 0, 4); }, {SDLK_c}, KMOD_NONE,
         [](State& s) { track(s, 2).sample = 1; }, LoopAfter::rebuilt},
        {"f to the next slot", [=] { at(2, 0); setTrack(2, 2, 0, 4); }, {SDLK_f}, KMOD_NONE,
         [](State& s) { track(s, 2).sample = 3; }, LoopAfter::rebuilt},
        {"v to the previous slot", [=] { at(2, 0); setTrack(2, 1, 0, 4); }, {SDLK_v}, KMOD_NONE,
         [](State& s) { track(s, 2).sample = 0; }, LoopAfter::silent},
        {"slot key on row 40 stores only the number", [] { at(40, 0); song.tracks[40].sample = 0; }, {SDLK_g},
         KMOD_NONE, [](State& s) { track(s, 40).sample = 1; }, LoopAfter::untouched},

        // Slice offset, slot 1 holding 1000000 bytes: one step forward moves 1376 bytes.
        {"g one step", [=] { at(4, 2); setTrack(4, 1, 0, 4); }, {SDLK_g}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 1376; }, LoopAfter::rebuilt},
        {"b one step back", [=] { at(4, 2); setTrack(4, 1, 2752, 4); }, {SDLK_b}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 1372; }, LoopAfter::rebuilt},
        {"b at 1378 does nothing", [=] { at(4, 2); setTrack(4, 1, 1378, 4); }, {SDLK_b}, KMOD_NONE, nothing,
         LoopAfter::untouched},
        {"d four steps", [=] { at(4, 2); setTrack(4, 1, 0, 4); }, {SDLK_d}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 5512; }, LoopAfter::rebuilt},
        {"c four steps back", [=] { at(4, 2); setTrack(4, 1, 11024, 4); }, {SDLK_c}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 5512; }, LoopAfter::rebuilt},
        {"f twenty steps", [=] { at(4, 2); setTrack(4, 1, 0, 4); }, {SDLK_f}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 27560; }, LoopAfter::rebuilt},
        {"v twenty steps back", [=] { at(4, 2); setTrack(4, 1, 55120, 4); }, {SDLK_v}, KMOD_NONE,
         [](State& s) { track(s, 4).offset = 27560; }, LoopAfter::rebuilt},
        {"offset keys on row 40 do nothing", [] { at(40, 2); }, {SDLK_d, SDLK_c, SDLK_f}, KMOD_NONE, nothing,
         LoopAfter::untouched},

        // Loop: the raising keys step the length up the cycle, the lowering keys down.
        {"g doubles the length", [=] { at(5, 4); setTrack(5, 1, 0, 4); }, {SDLK_g}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 8; }, LoopAfter::rebuilt},
        {"b halves it", [=] { at(5, 4); setTrack(5, 1, 0, 4); }, {SDLK_b}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 2; }, LoopAfter::rebuilt},
        {"d from 8", [=] { at(5, 4); setTrack(5, 1, 0, 8); }, {SDLK_d}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 16; }, LoopAfter::rebuilt},
        {"c from 8", [=] { at(5, 4); setTrack(5, 1, 0, 8); }, {SDLK_c}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 4; }, LoopAfter::rebuilt},
        {"f from 32 wraps", [=] { at(5, 4); setTrack(5, 1, 0, 32); }, {SDLK_f}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 1; }, LoopAfter::rebuilt},
        {"v from 1 wraps", [=] { at(5, 4); setTrack(5, 0, 0, 1); }, {SDLK_v}, KMOD_NONE,
         [](State& s) { track(s, 5).length = 32; }, LoopAfter::silent},
        {"loop key on row 40 stores only the number", [] { at(40, 4); song.tracks[40].length = 4; }, {SDLK_g},
         KMOD_NONE, [](State& s) { track(s, 40).length = 8; }, LoopAfter::untouched},

        // Pattern steps: raising keys set the step under the cursor, lowering keys clear it.
        {"g at window 224, column 69 sets step 287", [] { at(3, 69, 224); setPatternStep(3, 287, 0); }, {SDLK_g},
         KMOD_NONE, [](State& s) { track(s, 3).pattern[287] = 1; }, LoopAfter::untouched},
        {"b clears step 287", [] { at(3, 69, 224); setPatternStep(3, 287, 1); }, {SDLK_b}, KMOD_NONE,
         [](State& s) { track(s, 3).pattern[287] = 0; }, LoopAfter::untouched},
        {"d sets step 8 on the drum row", [] { at(40, 6, 8); setPatternStep(40, 8, 0); }, {SDLK_d}, KMOD_NONE,
         [](State& s) { track(s, 40).pattern[8] = 1; }, LoopAfter::untouched},
        {"c clears step 8", [] { at(40, 6, 8); setPatternStep(40, 8, 1); }, {SDLK_c}, KMOD_NONE,
         [](State& s) { track(s, 40).pattern[8] = 0; }, LoopAfter::untouched},
        {"f sets step 4", [] { at(0, 10, 0); setPatternStep(0, 4, 0); }, {SDLK_f}, KMOD_NONE,
         [](State& s) { track(s, 0).pattern[4] = 1; }, LoopAfter::untouched},
        {"v clears step 4", [] { at(0, 10, 0); setPatternStep(0, 4, 1); }, {SDLK_v}, KMOD_NONE,
         [](State& s) { track(s, 0).pattern[4] = 0; }, LoopAfter::untouched},
    });
    // clang-format on
}

TEST_F(KeyCommands, VolumeColumn) {
    struct VolumeCase {
        SDLKey key;
        int32_t before, after;
    };
    // f and v move by 10 and the other four keys by 1, held within 0 to 255. The rows sit on both
    // sides of each limit: f takes 244 to 254 and 245 to exactly 255, while 250 would give 260 and
    // is held at 255. Likewise v takes 11 to 1, 10 to 0, and 5 also to 0.
    const VolumeCase volumes[] = {
        {SDLK_f, 250, 255}, {SDLK_g, 255, 255}, {SDLK_v, 5, 0},  {SDLK_b, 0, 0},  {SDLK_g, 100, 101},
        {SDLK_d, 254, 255}, {SDLK_d, 255, 255}, {SDLK_c, 1, 0},  {SDLK_c, 0, 0},  {SDLK_b, 100, 99},
        {SDLK_f, 244, 254}, {SDLK_f, 245, 255}, {SDLK_v, 11, 1}, {SDLK_v, 10, 0}, {SDLK_f, 0, 10},
        {SDLK_d, 100, 101}, {SDLK_c, 100, 99},
    };
    std::vector<KeyCase> cases;
    // The volume keys work on the drum row just as on a sample track, unlike the offset keys, so
    // both rows run through the same table.
    for (int row : {6, drumTrack}) {
        for (const VolumeCase& v : volumes) {
            // The lambdas run later, inside run, when row and v are out of scope. Capturing by
            // copy gives each case its own values.
            cases.push_back(
                {"row " + std::to_string(row) + " key " + std::to_string(v.key) + " from " + std::to_string(v.before),
                 [=] {
                     at(row, 5);
                     setTrackVolume(row, v.before);
                 },
                 {v.key},
                 KMOD_NONE,
                 [=](State& s) { track(s, row).volume = v.after; },
                 LoopAfter::untouched});
        }
    }
    run(cases);
}

// F12 draws r1, then r2, from the generator seeded with 65015 (15742 and 4992, then 31354 and
// 3387) and asks for offset r1 + 32768 r2, which the 823600-byte range of slot 1 at length 4
// brings to 520796 and then 654168.
TEST_F(KeyCommands, RandomOffset) {
    // clang-format off
    run({
        {"on the drum row nothing changes", [] { at(40, 2); seedRandom(65015); }, {SDLK_F12}, KMOD_NONE, nothing,
         LoopAfter::untouched},
        {"first draw", [] { at(9, 0); song.tracks[9].sample = 1; song.tracks[9].offset = 0; }, {SDLK_F12}, KMOD_NONE,
         [](State& s) { track(s, 9).offset = 520796; }, LoopAfter::rebuilt},
        {"second draw, in any column", [] { at(9, 30); }, {SDLK_F12}, KMOD_NONE,
         [](State& s) { track(s, 9).offset = 654168; }, LoopAfter::rebuilt},
        {"an empty slot: a silent loop, the offset stays",
         [] { at(8, 2); song.tracks[8].sample = 2; song.tracks[8].offset = 1234; }, {SDLK_F12}, KMOD_NONE, nothing,
         LoopAfter::silent},
    });
    // clang-format on
}

TEST_F(KeyCommands, TransportKeys) {
    // A known start for the transport cases: sequencer mode, halted, at step 0. Cases that leave
    // it out build on the one before, so the order of the table counts: "space stops" needs the
    // sequencer that the first case started, and "backquote halts" the one started at step 12.
    // That halt keeps the position, while space returns it to 0.
    auto stopped = [] {
        seqMode = true;
        playing = false;
        totalMeasure = 0;
    };
    // clang-format off
    run({
        {"space starts the sequencer at step 0", [=] { stopped(); totalMeasure = 7; }, {SDLK_SPACE}, KMOD_NONE,
         [](State& s) { s.playing = true; s.totalMeasure = 0; }, LoopAfter::untouched},
        {"space stops and rewinds", [] { totalMeasure = 3; }, {SDLK_SPACE}, KMOD_NONE,
         [](State& s) { s.playing = false; s.totalMeasure = 0; }, LoopAfter::untouched},
        {"backquote plays from the cursor's step", [=] { stopped(); at(0, 10, 8); }, {SDLK_BACKQUOTE}, KMOD_NONE,
         [](State& s) { s.playing = true; s.totalMeasure = 12; }, LoopAfter::untouched},
        {"backquote halts", [] {}, {SDLK_BACKQUOTE}, KMOD_NONE, [](State& s) { s.playing = false; },
         LoopAfter::untouched},
        {"backquote on a field column plays from 0", [=] { stopped(); at(0, 5, 8); totalMeasure = 9; },
         {SDLK_BACKQUOTE}, KMOD_NONE, [](State& s) { s.playing = true; s.totalMeasure = 0; }, LoopAfter::untouched},
        {"m switches to performance mode", [=] { stopped(); }, {SDLK_m}, KMOD_NONE,
         [](State& s) { s.seqMode = false; }, LoopAfter::untouched},
        {"Tab copies the on flags into the cursor's step", [=] {
             stopped();
             // Column 20 with window 16 is step 16 + 14 = 30, the index that the expectation below
             // writes in each track.
             at(0, 20, 16);
             for (int t = 0; t <= drumTrack; ++t) setTrackOn(t, t % 3 == 0);
         },
         {SDLK_TAB}, KMOD_NONE,
         [](State& s) { for (int t = 0; t <= drumTrack; ++t) track(s, t).pattern[30] = t % 3 == 0; },
         LoopAfter::untouched},
        {"Return loads them back from another step", [=] {
             stopped();
             // One column further on, so step 31, which the Tab case did not write.
             at(0, 21, 16);
             // Every fifth track, where the Tab case left every third one on. Track 3 must go off
             // and track 5 must come on, so flags that were simply left alone would not pass.
             for (int t = 0; t <= drumTrack; ++t) setPatternStep(t, 31, t % 5 == 0);
         },
         {SDLK_RETURN}, KMOD_NONE,
         [](State& s) {
             for (int t = 0; t <= drumTrack; ++t) track(s, t).on = t % 5 == 0;
             // Loading a step into the on flags also leaves sequencer mode, which stopped had
             // switched on.
             s.seqMode = false;
         },
         LoopAfter::untouched},
    });
    // clang-format on
}

// Each press moves the tempo by exactly 1 and rebuilds everything, which switches the drum
// channel on at volume 128; at 15 and 999 a press changes and rebuilds nothing.
TEST_F(KeyCommands, TempoKeys) {
    struct TempoCase {
        int tempo;
        SDLKey key;
        int after;
        uint32_t loopLengthAfter; // 120 / tempo * 44100 * 16, truncated, two low bits cleared
    };
    // At 119 the formula gives 711529.4, cut to 711529 and then to 711528 once the two low bits
    // are cleared. At 15 it is exactly 8 * 705600 = 5644800. Both limits are reached from one step
    // away and then pressed against.
    const TempoCase tempos[] = {
        {120, SDLK_EQUALS, 121, 699768}, {120, SDLK_MINUS, 119, 711528}, {16, SDLK_MINUS, 15, 5644800},
        {15, SDLK_MINUS, 15, 5644800},   {998, SDLK_EQUALS, 999, 84756}, {999, SDLK_EQUALS, 999, 84756},
    };
    for (const TempoCase& c : tempos) {
        SCOPED_TRACE(std::to_string(c.tempo) + " key " + std::to_string(c.key));
        song.tempo = c.tempo;
        // The markers and the drum settings below must come after this call, since a rebuild would
        // overwrite them.
        changeTempo(c.tempo);
        markLoops();
        setTrackOn(drumTrack, false);
        setTrackVolume(drumTrack, 50);
        press(c.key, c.key == SDLK_EQUALS ? KMOD_LSHIFT : KMOD_NONE);
        // False only for the two rows pressed against a limit. For those, the drum channel must
        // stay off at volume 50 and the markers must survive, which proves that no rebuild took
        // place.
        bool moved = c.after != c.tempo;
        // The record at once; the loops once their renders are done.
        EXPECT_EQ(song.tempo, c.after);
        EXPECT_EQ(trackOn(drumTrack), moved);
        EXPECT_EQ(trackVolume(drumTrack), moved ? 128 : 50);
        finishTempoChange(-1);
        EXPECT_EQ(loopLength, c.loopLengthAfter);
        for (int t = 0; t <= drumTrack; ++t) EXPECT_EQ(marked(t), !moved) << "track " << t;
    }
    song.tempo = 120;
    changeTempo(120);
    // The presses do not wait for the renders in between. Each must still count from the tempo
    // just stored, so five of them lead from 120 to 125.
    for (int i = 0; i < 5; ++i) press(SDLK_EQUALS);
    EXPECT_EQ(song.tempo, 125);
}

// Rename on column 1: the prompt takes the keys queued behind the command's key.
TEST_F(KeyCommands, RenameTrack) {
    struct RenameCase {
        const char* name;
        int row;
        std::string typed; // letters, then Return or Escape
        SDLKey end;
        const char* after;
    };
    // The long name has 25 letters, of which the first 19, a to s, are kept. Confirming an empty
    // prompt clears the name, whereas cancelling keeps it.
    const RenameCase renames[] = {
        {"confirmed", 3, "kick", SDLK_RETURN, "kick"},
        {"confirmed empty", 3, "", SDLK_RETURN, ""},
        {"cancelled", 3, "snare", SDLK_ESCAPE, "old"},
        {"longer than the field", 3, "abcdefghijklmnopqrstuvwxy", SDLK_RETURN, "abcdefghijklmnopqrs"},
        {"the drum channel", 40, "drums", SDLK_RETURN, "drums"},
    };
    for (const RenameCase& c : renames) {
        SCOPED_TRACE(c.name);
        // Leaves z bytes behind the end of "old". A confirmed name is compared over the full
        // field, so the rename has to clear the rest of it and not just write a new terminator.
        std::memset(song.trackNames[c.row], 'z', nameBytes);
        std::strcpy(song.trackNames[c.row], "old");
        std::memcpy(song.trackNames[c.row + 1], "neighbour", 10);
        at(c.row, 1);
        // Only queued, because the prompt opens and reads its answer within the single main loop
        // pass below. A pass for each key would leave the prompt without an ending key.
        push(SDLK_f);
        // SDL's key symbols for lower-case letters equal their ASCII codes, so the cast gives the
        // right key.
        for (char ch : c.typed) push(static_cast<SDLKey>(ch));
        push(c.end);
        mainLoopPass();
        if (c.end == SDLK_ESCAPE) {
            EXPECT_STREQ(song.trackNames[c.row], "old");
        } else {
            char want[nameBytes] = {};
            std::strcpy(want, c.after);
            EXPECT_EQ(std::memcmp(song.trackNames[c.row], want, nameBytes), 0) << song.trackNames[c.row];
        }
        if (c.row + 1 < trackCount) {
            EXPECT_STREQ(song.trackNames[c.row + 1], "neighbour");
        }
        SDL_Event left;
        // A leftover key would be run as a command by the next pass: the s of "snare", for
        // instance, would open the save prompt.
        EXPECT_EQ(SDL_PollEvent(&left), 0) << "keys left over for the main loop";
    }
}

// F1 to F4 load their own slot; s and l save and load the song through their prompts.
TEST_F(KeyCommands, SampleAndSongFileKeys) {
    const SDLKey sampleKeys[slotCount] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4};
    for (int slot = 0; slot < slotCount; ++slot) {
        SCOPED_TRACE(slot);
        std::string name(1, static_cast<char>('a' + slot));
        // Length and name both depend on the slot: slot 2 loads c.wav with 12000 bytes. Data that
        // landed in the wrong slot, or came from the wrong file, would show in the length.
        writeWav(name + ".wav", std::vector<uint8_t>(4000 * (slot + 1), 7));
        Song before = song;
        push(sampleKeys[slot]);
        // The name is typed without its extension, which the command adds.
        push(static_cast<SDLKey>(name[0]));
        push(SDLK_RETURN);
        mainLoopPass();
        waitForSampleLoad(slot); // the command waits a moment only; a loaded machine may need longer
        EXPECT_EQ(std::string(song.sampleNames[slot]), name + ".wav");
        EXPECT_EQ(mainSampleLen[slot], 4000u * (slot + 1));
        // Puts the old name back into the live song once it has been checked. The one permitted
        // change is then gone, and the comparison of the whole record shows any other.
        std::memcpy(song.sampleNames[slot], before.sampleNames[slot], nameBytes);
        EXPECT_EQ(std::memcmp(&song, &before, sizeof song), 0) << "more than the slot's name changed";
    }

    // This name is the witness for the round trip: it is saved, overwritten in memory, and must
    // come back from the file.
    std::strcpy(song.trackNames[7], "saved");
    // The first s is the command and the rest is the answer to its prompt, so the file name is
    // "tune" and gets .lll added.
    for (SDLKey key : {SDLK_s, SDLK_t, SDLK_u, SDLK_n, SDLK_e, SDLK_RETURN}) push(key);
    mainLoopPass();
    EXPECT_STREQ(currentFile, "tune.lll");
    // The file is exactly as large as the record, with no header or trailer, so a change to the
    // layout of Song changes the file too.
    EXPECT_EQ(std::filesystem::file_size("tune.lll"), sizeof(Song));

    std::strcpy(song.trackNames[7], "changed");
    for (SDLKey key : {SDLK_l, SDLK_t, SDLK_u, SDLK_n, SDLK_e, SDLK_RETURN}) push(key);
    mainLoopPass();
    EXPECT_STREQ(song.trackNames[7], "saved");
}
