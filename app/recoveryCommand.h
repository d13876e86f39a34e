// The end of a run that the user did not choose (a signal, the X server gone): the unsaved song
// written to a recovery file, and one line on standard error naming it.
#pragma once

// When the song differs from its last save or load, writes it to the recovery file and prints
// "CAUSE: the unsaved song is saved as recovered.lll" (or, when it cannot be written, why) on
// standard error. Nothing when the song is as saved. Main thread.
void recoverUnsavedSong(const char* cause);

// The same for the lost X server: the hook that runs before Xlib's exit. Main thread.
void recoverOnLostDisplay();
