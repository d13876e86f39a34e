// The 's' and 'l' commands: ask for a song file name, then save or load the song.
#pragma once

// The 's' command: prompt "SAVE: Enter Filename", then write the song. Main thread.
void saveSong();
// The 'l' command: prompt "LOAD: Enter Filename", read the song, reload the samples by their
// stored names and rebuild every loop at the stored tempo. Main thread.
void loadSong();

// The steps after a confirmed prompt, `typed` being the typed text (its first 251 characters
// count). Main thread.
void saveSongAs(const char* typed);
void loadSongFrom(const char* typed);
