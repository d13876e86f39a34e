// The one song record and its start-up defaults.
#include "song/song.h"

Song song;

void applyTrackDefaults() {
    for (Track& track : song.tracks) {
        track.length = defaultLength;
        track.volume = defaultVolume;
        track.sample = 0;
    }
}
