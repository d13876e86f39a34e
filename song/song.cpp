// The one song record and its start-up defaults.
#include "song/song.h"

#include <cstring>

Song song;

void applyTrackDefaults() {
    for (Track& track : song.tracks) {
        track.length = defaultLength;
        track.volume = defaultVolume;
        track.sample = 0;
    }
}

void fillFreshSong(Song& record) {
    std::memset(&record, 0, sizeof record);
    record.tempo = startTempo;
    for (Track& track : record.tracks) {
        track.length = defaultLength;
        track.volume = defaultVolume;
    }
    Track& drum = record.tracks[drumTrack];
    drum.on = 1;
    drum.volume = defaultVolume;
    drum.drumFlag = 1;
}
