// The song record: everything a song file keeps, and the song file's byte layout.
// One global `song`, zero at program load; every subsystem reads and writes its fields directly.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

constexpr int trackCount = 42; // 0..39 sample tracks, 40 drum channel, 41 stored only
constexpr int sampleTrackCount = 40;
constexpr int drumTrack = 40;
constexpr int slotCount = 4;
constexpr int patternSteps = 1024;
constexpr int nameBytes = 20; // every name field: at most 19 characters and a NUL
constexpr int reservedBytes = 320;
constexpr int startTempo = 120;
constexpr int minTempo = 15; // the longest measure that still fits the sequencer's premix
constexpr int maxTempo = 999;
constexpr int defaultLength = 4;
constexpr int defaultVolume = 128;
constexpr int maxVolume = 255;
constexpr char errorMark[] = "!error!"; // a sample or song file name whose load or save failed

// Track record, 1048 bytes. The layout is the file's: every offset below is binding.
struct Track {
    int32_t sample;                //  0: sample slot 0..3
    int32_t volume;                //  4: 0..255, 128 is unity
    int32_t drumFlag;              //  8: 1 in the drum channel once its loop is built; nothing reads it
    uint8_t on;                    // 12: nonzero: sounds in performance mode
    uint8_t filler[3];             // 13: unused, kept as loaded
    uint32_t offset;               // 16: byte offset of the slice in the slot's data, a multiple of 4
    int32_t length;                // 20: slices per loop: 1, 2, 4, 8, 16 or 32
    uint8_t pattern[patternSteps]; // 24: nonzero: the track sounds in that sequencer step
};

// Song record, 45260 bytes, no header: a song file is exactly these bytes.
struct Song {
    char sampleNames[slotCount][nameBytes]; //     0: file names of slots 0..3, ".wav" included
    uint8_t reserved[reservedBytes];        //    80: unused, kept as loaded
    int32_t tempo;                          //   400: beats per minute
    Track tracks[trackCount];               //   404: track n at 404 + 1048 n
    char trackNames[trackCount][nameBytes]; // 44420: name n at 44420 + 20 n
};

static_assert(std::endian::native == std::endian::little, "song files are the record's raw little-endian bytes");
static_assert(offsetof(Track, sample) == 0);
static_assert(offsetof(Track, volume) == 4);
static_assert(offsetof(Track, drumFlag) == 8);
static_assert(offsetof(Track, on) == 12);
static_assert(offsetof(Track, filler) == 13);
static_assert(offsetof(Track, offset) == 16);
static_assert(offsetof(Track, length) == 20);
static_assert(offsetof(Track, pattern) == 24);
static_assert(sizeof(Track) == 1048);
static_assert(offsetof(Song, sampleNames) == 0);
static_assert(offsetof(Song, reserved) == 80);
static_assert(offsetof(Song, tempo) == 400);
static_assert(offsetof(Song, tracks) == 404);
static_assert(offsetof(Song, trackNames) == 44420);
static_assert(sizeof(Song) == 45260);

constexpr std::size_t songBytes = sizeof(Song);

extern Song song; // written by the main thread only; see the shared fields below

// Sets length 4, volume 128 and sample 0 on all 42 tracks, nothing else. Main thread.
void applyTrackDefaults();
// Makes `record` the song right after start-up: every byte zero, tempo 120, the track defaults,
// and the drum channel on at volume 128 with its drumFlag set, as the first tempo setting
// leaves it. A song file shorter than the record replaces only its own length of this. Main
// thread for `song`; any thread for a record of its own.
void startUpRecord(Song& record);

// Eight beats at `tempo` (brought into minTempo..maxTempo) in bytes: 120 / tempo * 44100 * 16
// with a 64-bit mantissa, truncated, low two bits cleared. Any thread.
uint32_t loopLengthForTempo(int tempo);
// Two beats, a quarter of a loop of `loopBytes` bytes: the bytes of one measure, a multiple of
// 4. Any thread; real-time safe.
constexpr uint32_t measureBytesOf(uint32_t loopBytes) { return loopBytes / 16 * 4; }

// The fields the audio thread reads while the main thread may write them: `on`, `volume` and
// the pattern bytes. Both threads go through these (relaxed atomic loads and stores on the
// record's own bytes, so the layout stays the file's). Every other field is main-thread only or
// written under the audio lock. The compiler's atomic builtins do what std::atomic_ref does
// here, and also build with C++ libraries that lack it.
template <typename T> inline T relaxedLoad(const T& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
template <typename T> inline void relaxedStore(T& field, T value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

inline bool trackOn(int track) { return relaxedLoad(song.tracks[track].on) != 0; }
// The `on` byte as stored: a loaded file may hold any value, and the row ruler's colour uses it.
inline uint8_t trackOnByte(int track) { return relaxedLoad(song.tracks[track].on); }
inline void setTrackOn(int track, bool on) { relaxedStore(song.tracks[track].on, static_cast<uint8_t>(on ? 1 : 0)); }
inline int32_t trackVolume(int track) { return relaxedLoad(song.tracks[track].volume); }
inline void setTrackVolume(int track, int32_t volume) { relaxedStore(song.tracks[track].volume, volume); }
inline uint8_t patternStep(int track, int step) { return relaxedLoad(song.tracks[track].pattern[step]); }
inline void setPatternStep(int track, int step, uint8_t value) {
    relaxedStore(song.tracks[track].pattern[step], value);
}
