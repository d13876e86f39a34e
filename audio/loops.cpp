// Track loops: rendering a sample track's loop and the track commands that re-render it.
// Every render goes into a fresh buffer on the main thread; the audio lock is held only to swap
// the pointer, and the old buffer is freed after the lock is released.
#include "audio/loops.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <SDL.h>

#include "audio/mixer.h"
#include "song/samples.h"

uint32_t loopLength = 705600;
uint8_t* loop[trackCount] = {};

// glibc maps every block this large on its own and unmaps it when it is freed, and returns a
// freed heap top to the kernel: each re-render then faults its pages in afresh, and with the
// audio thread alive every such fault and unmap flushes the other processors' TLBs. That
// alone made a tempo change at 120 six times slower. Loop buffers are replaced by buffers of
// much the same size over and over, so the heap is told once to serve them and keep them:
// the blocks stay in the process, at most about the memory of the largest loops it has held.
static void keepLoopMemoryInTheProcess() {
#if defined(__GLIBC__)
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);  // above the 5644800 bytes of a loop at tempo 15
        mallopt(M_TRIM_THRESHOLD, 512 << 20); // two full sets of loops at tempo 15
        return true;
    }();
    (void)done;
#endif
}

uint8_t* newLoopBuffer(uint32_t bytes) {
    keepLoopMemoryInTheProcess();
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

bool renderLoop(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, int track, uint32_t& offset) {
    const Track& t = song.tracks[track];
    if (!buffer || !sampleData || t.sample < 0 || t.sample >= slotCount || t.length <= 0) return false;
    const uint32_t copies = static_cast<uint32_t>(t.length);
    const uint32_t slice = bufferLen / copies;
    if (slice < 4) return false;
    const uint32_t sampleLen = slotLen(t.sample);
    uint32_t start = 0;
    uint32_t copyLen = sampleLen;
    if (sampleLen > slice) {
        start = (offset % (sampleLen - slice)) & ~3u;
        copyLen = slice;
    }
    for (uint32_t i = 0; i < copies; ++i) {
        // i * bufferLen is formed in 32 bits. It cannot wrap for the six lengths a track
        // takes; where a stranger length makes it wrap, the start still leaves room for the
        // slice, so no copy runs past the buffer.
        const uint32_t at = (i * bufferLen / copies) & ~3u;
        mixAudio(buffer + at, sampleData + start, copyLen, renderVolume);
    }
    offset = start;
    return true;
}

void SetLoop(uint8_t* sampleData, int track, uint32_t offset) {
    if (track < 0 || track >= sampleTrackCount) return; // the drum channel has its own builder
    uint8_t* fresh = newLoopBuffer(loopLength);
    const bool rendered = renderLoop(fresh, loopLength, sampleData, track, offset);
    SDL_LockAudio();
    uint8_t* old = loop[track];
    loop[track] = fresh;
    SDL_UnlockAudio();
    std::free(old);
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
