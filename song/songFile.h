// Song files: a typed name plus ".lll", holding exactly the 45260 bytes of the song record.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "song/song.h"

constexpr int fileNameBytes = 256;
// A typed song name keeps room for ".lll" and the NUL in currentFile.
constexpr int maxSongNameChars = fileNameBytes - 5;

extern char currentFile[fileNameBytes]; // main thread: the last song file name typed at the
                                        // save or load prompt, or "!error!" after a failure

// The write the safe save goes through: ::write. A test puts in one that fails part-way.
using SongFileWriter = ssize_t (*)(int fd, const void* data, size_t bytes);
extern SongFileWriter songFileWriter; // main thread

// Writes `record` to `path`, which follows symbolic links (a dangling link's target is made).
// A new file, or a regular file with one name, is replaced safely: a temporary file in the same
// folder, flushed to disk, given the old file's owner, group and permissions, renamed over it,
// then the folder flushed; on failure the old file is untouched and the temporary file gone.
// A file with other names (hard links), or one whose folder takes no new file or whose owner
// and group this user cannot give a copy, is written in place, its old bytes put back if the
// write fails. False, with nothing changed, for a file this user may not write and for anything
// that is no regular file. Main thread.
bool writeSongFile(const char* path, const Song& record);
// The instrument's save: `song` as it plays, the name of the sample each slot holds in place
// of a failed load's mark (nameThePlayingSamples), written by writeSongFile. Main thread.
bool saveSongFile(const char* path);
// The same safe save to a name that must be free: false, with errno EEXIST and nothing
// touched, when anything stands at `path` (a file, a link, dangling or not, a FIFO), so that no
// planted link or FIFO can redirect or stall it. For the names the program chooses itself.
// Main thread.
bool writeNewSongFile(const char* path, const Song& record);
// Reads up to 45260 bytes of `path` over the start of `record`; a short file replaces only its
// own length. False, with `record` untouched, when the file cannot be opened or read. Main thread.
bool readSongFile(const char* path, Song& record);
// The load of a song file into `song`: the file read over a copy of the record, repaired, and
// swapped in under the audio lock, then every slot's sample loaded again by its stored name (a
// slot that does not load gets an empty name). A file that cannot be read leaves the copy as
// it was, and the rest happens all the same. Rebuilds no loop. Returns whether the file was
// read. Main thread.
bool loadSongFile(const char* path);
// Its first step: `song` copied into `loaded`, the file read over it and the copy repaired.
// Whether the file was read. Main thread.
bool readLoadedSong(const char* path, Song& loaded);
// The record swapped in while the audio callback is kept out. Main thread.
void putLoadedSong(const Song& loaded);
// Counts the loaded records that went in (putLoadedSong, or a tempo change that publishes one
// with its loops; read or failed), so that a source of time can tell a tempo a load brought
// from one a key set. Main thread.
extern uint32_t songLoads;
// Brings every value of a loaded record that the system uses and cannot take to a sound value,
// and touches nothing else. Main thread.
void repairSong(Song& record);
