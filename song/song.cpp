// The one song record, its start-up defaults, and the loop length its tempo gives.
#include "song/song.h"

#include <algorithm>
#include <cstring>

static_assert(sizeof(long double) > sizeof(double), "the loop length needs a 64-bit mantissa");

Song song;

void applyTrackDefaults() {
    for (Track& track : song.tracks) {
        track.length = defaultLength;
        track.volume = defaultVolume;
        track.sample = 0;
    }
}

void startUpRecord(Song& record) {
    std::memset(&record, 0, songBytes);
    record.tempo = startTempo;
    for (Track& track : record.tracks) {
        track.length = defaultLength;
        track.volume = defaultVolume;
    }
    Track& drums = record.tracks[drumTrack];
    drums.on = 1;
    drums.drumFlag = 1;
}

uint32_t loopLengthForTempo(int tempo) {
    tempo = std::clamp(tempo, minTempo, maxTempo);
    // The order of the operations is part of the result: at tempos such as 21 the product
    // lands just below a multiple of 4, and the truncation takes 4 bytes off.
    const long double bytes = 120.0L / tempo * 44100.0L * 16.0L;
    return static_cast<uint32_t>(static_cast<int64_t>(bytes)) & ~3u;
}
