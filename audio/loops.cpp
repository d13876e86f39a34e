// Track loops: rendering a sample track's loop and the track commands that re-render it.
// Every render goes into a buffer the loop memory hands out (audio/loopMemory.cpp) on the main
// thread; the audio lock is held only to swap the pointers.
#include "audio/loops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <SDL.h>

#include "audio/loopMemory.h"
#include "audio/mixer.h"
#include "audio/tempo.h"
#include "song/samples.h"

uint32_t loopLength = 705600;
uint8_t* loop[trackCount] = {};

// Bytes of one of `t`'s slices in a loop of `bufferLen` bytes; 0 for a length below 1.
static uint32_t sliceBytes(const Track& t, uint32_t bufferLen) {
    return t.length > 0 ? bufferLen / static_cast<uint32_t>(t.length) : 0;
}

// Whether `t`'s sample holds more than one slice, so that its offset chooses where the slice
// starts; a shorter sample plays whole from its start.
static bool cutsASlice(const Track& t, uint32_t bufferLen) { return slotLen(t.sample) > sliceBytes(t, bufferLen); }

bool renderLoop(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, int track, uint32_t& offset) {
    const Track& t = song.tracks[track];
    const bool inSlot = t.sample >= 0 && t.sample < slotCount;
    return renderSlices(buffer, bufferLen, inSlot ? sampleData : nullptr, slotLen(t.sample), t.length, offset);
}

bool renderSlices(uint8_t* buffer, uint32_t bufferLen, const uint8_t* sampleData, uint32_t sampleLen, int32_t length,
                  uint32_t& offset) {
    if (buffer == nullptr) return false;
    const uint32_t copies = length > 0 ? static_cast<uint32_t>(length) : 0;
    const uint32_t slice = copies > 0 ? bufferLen / copies : 0;
    if (!sampleData || slice < 4) {
        std::memset(buffer, 0, bufferLen);
        return false;
    }
    const bool cut = sampleLen > slice;
    const uint32_t start = cut ? (offset % (sampleLen - slice)) & ~3u : 0;
    const uint32_t copyLen = cut ? slice : sampleLen;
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
    if (cut) offset = start;
    return true;
}

// Renders and publishes `track`'s loop. True when a slice was cut from the sample, at `offset`
// as reduced into the range. Without memory for the render the track keeps the loop it has.
static bool publishLoop(const uint8_t* sampleData, int track, uint32_t& offset) {
    if (track < 0 || track >= sampleTrackCount) return false; // the drum channel has its own builder
    finishTempoChange(-1);                                    // in order: a tempo change first
    if (!claimTrackBuffer(track)) return false;
    uint8_t* fresh = claimedBuffer(track);
    const bool rendered = renderLoop(fresh, loopLength, sampleData, track, offset);
    SDL_LockAudio();
    loop[track] = fresh;
    SDL_UnlockAudio();
    endClaim();
    return rendered && cutsASlice(song.tracks[track], loopLength);
}

void SetLoop(uint8_t* sampleData, int track, uint32_t offset) {
    if (publishLoop(sampleData, track, offset)) song.tracks[track].offset = offset;
}

void rebuildLoop(int track) {
    if (track < 0 || track >= sampleTrackCount) return;
    uint32_t offset = song.tracks[track].offset;
    publishLoop(slotData(song.tracks[track].sample), track, offset);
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
    rebuildLoop(track);
}

void decLength(int track) {
    song.tracks[track].length = nextLength(song.tracks[track].length, false);
    rebuildLoop(track);
}

void muteToggle(int track) { setTrackOn(track, !trackOn(track)); }
