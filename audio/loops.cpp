// Track loops: rendering a sample track's loop and the track commands that re-render it.
// Every render goes into the track's spare buffer on the main thread; the audio lock is held
// only to swap the pointers, and the buffer that was playing becomes the spare.
#include "audio/loops.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>

#include <SDL.h>

#include "audio/mixer.h"
#include "audio/transport.h"
#include "song/samples.h"

uint32_t loopLength = 705600;
uint8_t* loop[trackCount] = {};

// The loop memory: two buffers for each of tracks 0 to 40, each long enough for the longest
// loop (tempo 15), reserved once and never released. A render writes the spare buffer while
// the other plays, so nothing is allocated, freed or faulted in again when loops are replaced
// (returning such blocks to the kernel, and faulting them back, made every render pay for the
// pages again and flushed the other processors' address caches). Reserved on first use and
// mapped page by page as it is written, or all at once after holdLoopMemory.
constexpr int builtTracks = drumTrack + 1;
static uint8_t* loopMemory = nullptr;
static std::size_t loopMemoryLen = 0;
static std::size_t bufferStride = 0;
static std::atomic<bool> loopMemoryMapped{false};

static bool reserveLoopMemory() {
    if (loopMemory != nullptr) return true;
    static bool failed = false;
    if (failed) return false;
    const std::size_t page = 4096;
    bufferStride = (loopLengthForTempo(minTempo) + page - 1) / page * page;
    const std::size_t len = bufferStride * 2 * builtTracks;
    void* at = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        failed = true;
        return false;
    }
    loopMemory = static_cast<uint8_t*>(at);
    loopMemoryLen = len;
    return true;
}

std::size_t holdLoopMemory() {
    if (!reserveLoopMemory()) return 0;
    static bool asked = false;
    if (asked) return loopMemoryLen;
    asked = true;
#ifdef __EMSCRIPTEN__
    // In the browser the reservation is already part of the page's memory, written through, and
    // the build has no threads to map it with.
    loopMemoryMapped.store(true, std::memory_order_release);
    return loopMemoryLen;
#endif
    // The kernel maps the pages without writing them (Linux 5.14 and later; older kernels
    // refuse, and the pages come as they are first written). The main thread meanwhile writes
    // what it renders; a page it reaches first is simply already there.
    // A megabyte a call, with a pause between: the kernel holds the process's map lock while
    // it maps, and a thread that changes the map (an allocation, a library mapping code) would
    // wait for a whole call and stop every other thread behind it. Paced so, the mapping takes
    // about a second and never holds up the program for more than a fraction of a millisecond.
    std::thread([] {
        setpriority(PRIO_PROCESS, 0, 19); // this thread only (Linux): the program comes first
        constexpr int populateWrite = 23; // MADV_POPULATE_WRITE, which older headers lack
        constexpr std::size_t piece = 1u << 20;
        for (std::size_t at = 0; at < loopMemoryLen; at += piece) {
            if (madvise(loopMemory + at, std::min(piece, loopMemoryLen - at), populateWrite) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loopMemoryMapped.store(true, std::memory_order_release);
    }).detach();
    return loopMemoryLen;
}

bool loopMemoryHeld() { return loopMemoryMapped.load(std::memory_order_acquire); }

uint8_t* spareLoopBuffer(int track) {
    if (track < 0 || track >= builtTracks || !reserveLoopMemory()) return nullptr;
    settlePlayingMeasure(); // the measure that plays may still be mixed from the spare
    uint8_t* first = loopMemory + bufferStride * 2 * static_cast<std::size_t>(track);
    return loop[track] == first ? first + bufferStride : first;
}

bool renderLoop(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, int track, uint32_t& offset) {
    if (buffer == nullptr) return false;
    const Track& t = song.tracks[track];
    const uint32_t copies = t.length > 0 ? static_cast<uint32_t>(t.length) : 0;
    const uint32_t slice = copies > 0 ? bufferLen / copies : 0;
    if (!sampleData || t.sample < 0 || t.sample >= slotCount || slice < 4) {
        std::memset(buffer, 0, bufferLen);
        return false;
    }
    const uint32_t sampleLen = slotLen(t.sample);
    uint32_t start = 0;
    uint32_t copyLen = sampleLen;
    if (sampleLen > slice) {
        start = (offset % (sampleLen - slice)) & ~3u;
        copyLen = slice;
    }
    // The copies land where mixing them one after the other into silence puts them. Bytes
    // before `written` hold what the earlier copies left; a copy mixes onto those it meets (its
    // neighbour's last bytes, where rounding makes them overlap) and writes the rest, and the
    // bytes no copy reaches are cleared. A trailing odd byte of a copy is not part of a sample
    // and stays silent, as the mixer leaves it.
    const uint32_t touched = copyLen & ~1u;
    uint32_t written = 0;
    for (uint32_t i = 0; i < copies; ++i) {
        // i * bufferLen is formed in 32 bits. It cannot wrap for the six lengths a track
        // takes; where a stranger length makes it wrap, the start still leaves room for the
        // slice, so no copy runs past the buffer.
        const uint32_t at = (i * bufferLen / copies) & ~3u;
        const uint32_t end = at + touched;
        if (at > written) {
            std::memset(buffer + written, 0, at - written);
            written = at;
        }
        const uint32_t met = std::min(written, end) - at;
        mixAudio(buffer + at, sampleData + start, met, renderVolume);
        if (end > written) {
            mixIntoSilence(buffer + written, sampleData + start + met, end - written, renderVolume);
            written = end;
        }
    }
    std::memset(buffer + written, 0, bufferLen - written);
    offset = start;
    return true;
}

void SetLoop(uint8_t* sampleData, int track, uint32_t offset) {
    if (track < 0 || track >= sampleTrackCount) return; // the drum channel has its own builder
    uint8_t* fresh = spareLoopBuffer(track);
    const bool rendered = renderLoop(fresh, loopLength, sampleData, track, offset);
    SDL_LockAudio();
    loop[track] = fresh;
    SDL_UnlockAudio();
    if (rendered) song.tracks[track].offset = offset;
}

static void renderFromOwnSlot(int track, uint32_t offset) {
    SetLoop(slotData(song.tracks[track].sample), track, offset);
}

void incLoop(int track, int steps) {
    renderFromOwnSlot(track, song.tracks[track].offset + static_cast<uint32_t>(steps) * offsetStep);
}

void decLoop(int track, int steps) {
    const uint32_t offset = song.tracks[track].offset;
    if (offset > offsetStep) renderFromOwnSlot(track, offset - static_cast<uint32_t>(steps) * offsetStep);
}

// The slices-per-loop cycle; a length outside it stays as it is.
static int32_t nextLength(int32_t length, bool up) {
    static constexpr int32_t cycle[] = {1, 2, 4, 8, 16, 32};
    constexpr int count = sizeof cycle / sizeof cycle[0];
    for (int i = 0; i < count; ++i)
        if (cycle[i] == length) return cycle[(i + (up ? 1 : count - 1)) % count];
    return length;
}

void incLength(int track) {
    song.tracks[track].length = nextLength(song.tracks[track].length, true);
    renderFromOwnSlot(track, song.tracks[track].offset);
}

void decLength(int track) {
    song.tracks[track].length = nextLength(song.tracks[track].length, false);
    renderFromOwnSlot(track, song.tracks[track].offset);
}

void muteToggle(int track) { setTrackOn(track, !trackOn(track)); }
