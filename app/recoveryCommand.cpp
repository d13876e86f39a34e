// Writing the recovery file at an end the user did not choose.
#include "app/recoveryCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "app/songCommands.h"
#include "song/recovery.h"
#include "song/samples.h"
#include "song/song.h"

void recoverUnsavedSong(const char* cause) {
    settleSongSwitch(); // a song whose samples are in is the one that plays
    if (!differsFromSaved(song)) return;
    // Written as a save writes it: a slot marked by a failed load names the sample it plays.
    static Song recovered;
    std::memcpy(&recovered, &song, songBytes);
    nameThePlayingSamples(recovered);
    char name[recoveryNameBytes];
    if (writeRecoveryFile(recovered, name)) {
        keepAsSaved(song); // an X server lost on the way out then writes no second file
        std::fprintf(stderr, "%s: the unsaved song is saved as %s\n", cause, name);
    } else {
        std::fprintf(stderr, "%s: the unsaved song could not be saved: %s\n", cause, std::strerror(errno));
    }
    std::fflush(stderr);
}

void recoverOnLostDisplay() {
    recoverUnsavedSong("X server lost");
    // Xlib ends the process with exit() from here, which tears down the C library's streams:
    // the audio thread (whose driver may write through them, as SDL's disk driver does) is
    // stopped first, so that it is not in the middle of a write meanwhile.
    SDL_CloseAudio();
}
