// The 's' and 'l' commands: ask for a song file name, then save or load the song.
#pragma once

// The 's' command: prompt "SAVE: Enter Filename", then write the song. Main thread.
void saveSong();
// The 'l' command: prompt "LOAD: Enter Filename", then start the load (startSongLoadFrom).
// Main thread.
void loadSong();

// The steps after a confirmed prompt, `typed` being the typed text (its first 251 characters
// count). Main thread.
void saveSongAs(const char* typed);
// A song load that leaves the main loop free: the file is read over a copy of the record and
// repaired, and the four samples it names are read side by side on threads of their own,
// replacing any load still under way (F-key loads, an earlier song's). Until they are all in,
// the song that plays stays whole, on the screen, in a save and in a recovery file; then
// finishSongLoad switches over to the new one at once: record, samples, file name, and every
// loop at its tempo. A load done within loadWaitMs has switched over when this returns.
void startSongLoadFrom(const char* typed);
// The same, waiting for the switch-over and the loops.
void loadSongFrom(const char* typed);
// Whether a song load is under way (its switch-over included). Main thread.
bool songLoadPending();
// Ends a switch-over under way, waiting for the loaded song's loops: from then on the loaded
// song is the one that plays, shows, saves and is recovered. Main thread.
void settleSongSwitch();
// Switches over to the loaded song once its samples are all in: each sample that loaded in its
// slot (a slot whose sample did not load keeps its data and gets an empty name), the loops
// rendered at its tempo and the record put in with them at once (a render longer than a moment
// finishes on a later call, the old song playing whole until then), currentFile set to the
// song's file name ("!error!" when it could not be read), the record kept as saved; then the
// F-key loads asked for during the load start. Returns true when it changed what shows, so that
// the screen is drawn again. Main thread; cheap while the samples load.
bool finishSongLoad();
// Waits for the load under way, if any, switches over and waits for its loops. Main thread.
void waitForSongLoad();
// During a song load, an F-key load typed for `slot` follows it: it starts once the song has
// switched over, as if typed after it. True when it was kept for then. Main thread.
bool followSongLoad(int slot, const char* typed);
