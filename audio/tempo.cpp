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
#include "song/songFile.h"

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
    finishTempoChange(-1);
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

// A tempo change's renders: each track's loop into its claimed buffer, from what the track and
// its slot held when the change began. The render workers read it while the renders run; the
// main thread writes it only between renders.
struct TempoRender {
    uint8_t* fresh[sampleTrackCount + 1];
    uint32_t length;
    const uint8_t* data[sampleTrackCount];
    uint32_t sampleLen[sampleTrackCount];
    int32_t slices[sampleTrackCount];
    uint32_t offset[sampleTrackCount];
    const Song* record; // the record that goes in with the loops, or null
};
TempoRender render;
bool renderRuns = false;    // main thread: renders handed to the workers and not yet published
bool drumAtPublish = false; // main thread: the drum channel is switched on as they are published

// Renders track `t` of the TempoRender `context`, writing only its own buffer. Any thread.
void renderTrack(int t, void* context) {
    const TempoRender& r = *static_cast<const TempoRender*>(context);
    if (t == drumTrack) {
        renderKick(r.fresh[t], r.length);
        return;
    }
    // Each track's offset is reduced into its range at this tempo for the render only: the
    // stored offsets stay, so a walk to another tempo and back sounds and saves as before.
    uint32_t offset = r.offset[t];
    renderSlices(r.fresh[t], r.length, r.data[t], r.sampleLen[t], r.slices[t], offset);
}

// Publishes a change whose renders are done, and ends its claim; with `drumOn`, the drum
// channel is switched on with them.
void publishRender(bool drumOn) {
    SDL_LockAudio();
    if (render.record != nullptr) std::memcpy(&song, render.record, songBytes);
    loopLength = render.length;
    for (int t = 0; t <= drumTrack; ++t) loop[t] = render.fresh[t];
    if (drumOn) switchDrumChannelOn(drumTrack);
    SDL_UnlockAudio();
    if (render.record != nullptr) ++songLoads; // a loaded song went in with its loops
    render.record = nullptr;
    endClaim();
}

// Publishes a change still running, then claims the buffers of loops `length` bytes long and
// takes what each track renders from. False, with nothing more changed, when the memory cannot
// hold them.
bool beginRender(uint32_t length, const Song& from) {
    finishTempoChange(-1);
    length = std::min(length, loopLengthForTempo(minTempo)) & ~3u; // what the loop memory holds
    // Loops this long do not fit the memory the process may have: the tempo stays, as at a bound.
    if (!claimTempoBuffers(length)) return false;
    render.length = length;
    render.record = nullptr;
    for (int t = 0; t <= drumTrack; ++t) render.fresh[t] = claimedBuffer(t);
    for (int t = 0; t < sampleTrackCount; ++t) {
        const Track& track = from.tracks[t];
        const bool inSlot = track.sample >= 0 && track.sample < slotCount;
        render.data[t] = inSlot ? slotData(track.sample) : nullptr;
        render.sampleLen[t] = slotLen(track.sample);
        render.slices[t] = track.length;
        render.offset[t] = track.offset;
    }
    return true;
}

} // namespace

bool rebuildLoops(uint32_t length) {
    if (!beginRender(length, song)) return false;
    // The 41 loops side by side: a jump to a slow tempo writes hundreds of MB. Loops shorter
    // than any tempo's (the fuzzers' short renders) are done here, where waking the workers
    // would cost more than the renders.
    if (render.length < loopLengthForTempo(maxTempo) / 2) {
        for (int t = 0; t <= drumTrack; ++t) renderTrack(t, &render);
    } else {
        forEachInParallel(drumTrack + 1, renderTrack, &render);
    }
    publishRender(true);
    return true;
}

bool startTempoChange(int tempo, int waitMs, const Song* record) {
    if (!beginRender(loopLengthForTempo(tempo), record != nullptr ? *record : song)) return false;
    render.record = record;
    startInParallel(drumTrack + 1, renderTrack, &render);
    renderRuns = true;
    // The record is the new tempo's at once, so that a save or a recovery file meanwhile holds
    // it whole; a drum key meanwhile then comes after it. A record that goes in with the loops
    // has the drum channel switched on then.
    if (record == nullptr) {
        SDL_LockAudio();
        switchDrumChannelOn(drumTrack);
        SDL_UnlockAudio();
    }
    drumAtPublish = record != nullptr;
    finishTempoChange(waitMs);
    return true;
}

bool finishTempoChange(int waitMs) {
    if (!renderRuns || !waitForParallel(waitMs)) return false;
    renderRuns = false;
    publishRender(drumAtPublish);
    return true;
}

bool tempoChangePending() { return renderRuns; }
