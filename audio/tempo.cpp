// Tempo and drum channel: the loop length for a tempo, the drum channel's loop, and the tempo
// change that rebuilds every loop off the lock and publishes them all at once.
#include "audio/tempo.h"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "audio/loopMemory.h"
#include "audio/loops.h"
#include "audio/mixer.h"
#include "audio/renderWorkers.h"
#include "song/samples.h"
#include "song/song.h"

static_assert(drumTrack == sampleTrackCount, "a tempo change builds tracks 0 to 40 in one table");

uint32_t kickBytes(uint32_t length) {
    const uint32_t beat = length / 8;
    return beat <= longKickBytes ? beat : shortKickBytes;
}

// Eight hits of the drum sample, one at the start of every beat; a drum sample shorter than a
// hit gives only the bytes it has.
static void renderKick(uint8_t* buffer, uint32_t length) {
    if (!buffer) return;
    std::memset(buffer, 0, length);
    if (!drumSample) return;
    const uint32_t beat = length / 8;
    const uint32_t hit = std::min(kickBytes(length), drumSampleLen);
    for (uint32_t i = 0; i < 8; ++i) mixAudio(buffer + ((beat * i) & ~3u), drumSample, hit, unityVolume);
}

// Called with the audio lock held.
static void switchDrumChannelOn(int track) {
    setTrackOn(track, true);
    setTrackVolume(track, unityVolume);
    song.tracks[track].drumFlag = 1;
}

void buildKick(int track) {
    if (!claimTrackBuffer(track)) return; // no memory: the channel keeps the loop it has
    uint8_t* fresh = claimedBuffer(track);
    renderKick(fresh, loopLength);
    SDL_LockAudio();
    loop[track] = fresh;
    switchDrumChannelOn(track);
    SDL_UnlockAudio();
    endClaim();
}

bool changeTempo(int tempo) { return rebuildLoops(loopLengthForTempo(tempo)); }

namespace {

// A tempo change's renders: each track's loop into its claimed buffer.
struct TempoRender {
    uint8_t* fresh[sampleTrackCount + 1];
    uint32_t length;
};

// Renders track `t` of the TempoRender `context`. Runs on a render worker: it reads the song's
// tracks and slots, which nothing changes while the main thread waits for the renders, and
// writes only its own buffer.
void renderTrack(int t, void* context) {
    TempoRender& render = *static_cast<TempoRender*>(context);
    if (t == drumTrack) {
        renderKick(render.fresh[t], render.length);
        return;
    }
    // Each track's offset is reduced into its range at this tempo for the render only: the
    // stored offsets stay, so a walk to another tempo and back sounds and saves as before.
    uint32_t offset = song.tracks[t].offset;
    renderLoop(render.fresh[t], render.length, slotData(song.tracks[t].sample), t, offset);
}

} // namespace

bool rebuildLoops(uint32_t length) {
    length = std::min(length, loopLengthForTempo(minTempo)) & ~3u; // what the loop memory holds
    // Loops this long do not fit the memory the process may have: the tempo stays, as at a bound.
    if (!claimTempoBuffers(length)) return false;
    static TempoRender render;
    render.length = length;
    for (int t = 0; t <= drumTrack; ++t) render.fresh[t] = claimedBuffer(t);
    // The 41 loops side by side: a jump to a slow tempo writes hundreds of MB.
    forEachInParallel(drumTrack + 1, renderTrack, &render);
    uint8_t* const* fresh = render.fresh;

    SDL_LockAudio();
    loopLength = length;
    for (int t = 0; t <= drumTrack; ++t) loop[t] = fresh[t];
    switchDrumChannelOn(drumTrack);
    SDL_UnlockAudio();
    endClaim();
    return true;
}
