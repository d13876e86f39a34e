// Tempo and drum channel: the loop length for a tempo, the drum channel's loop, and the tempo
// change that rebuilds every loop off the lock and publishes them all at once.
#include "audio/tempo.h"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "audio/loops.h"
#include "audio/mixer.h"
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
    uint8_t* fresh = spareLoopBuffer(track);
    renderKick(fresh, loopLength);
    SDL_LockAudio();
    loop[track] = fresh;
    switchDrumChannelOn(track);
    SDL_UnlockAudio();
}

void changeTempo(int tempo) { changeLoopLength(loopLengthForTempo(tempo)); }

void changeLoopLength(uint32_t length) {
    // Within the loop memory and the premix, whatever the caller computed.
    length = std::clamp(length & ~3u, loopLengthForTempo(maxTempo), loopLengthForTempo(minTempo));
    uint8_t* fresh[sampleTrackCount + 1];
    uint32_t offsets[sampleTrackCount];
    bool rendered[sampleTrackCount];
    fresh[drumTrack] = spareLoopBuffer(drumTrack);
    renderKick(fresh[drumTrack], length);
    for (int t = 0; t < sampleTrackCount; ++t) {
        fresh[t] = spareLoopBuffer(t);
        offsets[t] = song.tracks[t].offset;
        rendered[t] = renderLoop(fresh[t], length, slotData(song.tracks[t].sample), t, offsets[t]);
    }

    SDL_LockAudio();
    loopLength = length;
    for (int t = 0; t <= drumTrack; ++t) loop[t] = fresh[t];
    switchDrumChannelOn(drumTrack);
    for (int t = 0; t < sampleTrackCount; ++t)
        if (rendered[t]) song.tracks[t].offset = offsets[t];
    SDL_UnlockAudio();
}
