// Song files: a typed name plus ".lll", holding exactly the 45260 bytes of the song record.
#pragma once

extern char currentFile[256]; // the last song file name typed at the save or load prompt

// The 's' command: prompt "SAVE: Enter Filename", then write the song. Main thread.
void saveSong();
// The 'l' command: prompt "LOAD: Enter Filename", read the song, reload the samples by their
// stored names and rebuild every loop at the stored tempo. Main thread.
void loadSong();
