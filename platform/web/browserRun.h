// The browser build's run around the program's SDL_main: there Escape does not close the page,
// so the instrument starts again, the song that was in memory kept in the working folder.
#pragma once

// The song file the song in memory is kept in when the instrument stops.
constexpr const char* recoveredSongFile = "recovered.lll";

// After SDL_main returned 0 (Escape, or the window's close): writes the song record to
// recoveredSongFile and tells the page, which says so. Main thread.
void keepStoppedSong();

// After SDL_main returned `status` at a failed start-up: tells the page, which says why with the
// program's last printed line. Main thread.
void tellPageStopped(int status);
