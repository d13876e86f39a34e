// Putting a new file in place of an old one without ever leaving a partial one, and the one set
// of rules by which a file the user named is written: the song saves and every output of the
// song tool go through it. Main thread only, but for removeTemporaryFile.
#pragma once

#include <functional>
#include <string>

#include <sys/stat.h>

// The folder that `path` names a file in: "." for a bare name, "/" for a file at the root.
// Any thread.
std::string folderOf(const std::string& path);

enum class Replace { done, notHere, failed };

// The flush to disk every save goes through, for a file and for its folder: ::fsync. A test
// puts in one that fails.
using FileSyncer = int (*)(int fd);
extern FileSyncer fileSyncer; // main thread

// Writes a new file at `path` through `write`, which is handed the name of an empty temporary
// file of our own in the same folder (so that the rename never crosses file systems) and
// returns false when it cannot fill it. The filled file is flushed to disk, given the owner,
// group and permissions of `old` (the file it replaces; null for none, which leaves 0666 less
// the umask), renamed over `path`, and the folder flushed after it. On anything but done the
// temporary file is gone, `path` is untouched and errno says why. notHere, only with `old`:
// the folder takes no new file, this user cannot give the copy the old owner and group, or the
// folder refuses the rename (a sticky folder); the caller may then write in place. Main thread.
// With `keepExisting` the file is only ever put at a name that is free: failed, with errno
// EEXIST, when anything stands there (a file, a link, dangling or not, a FIFO), which is left as
// it is; `old` is then null.
Replace replaceSafely(const std::string& path, const struct stat* old,
                      const std::function<bool(const std::string& temp)>& write, bool keepExisting = false);

// Makes an empty file of our own, "FOLDER/.garnove-PID-N.tmp", opened for writing, with its
// name in `name`; it is the one removeTemporaryFile removes until forgetTemporaryFile. -1 with
// errno when the folder takes no new file. Main thread.
int makeTemporaryFile(const std::string& folder, std::string& name);
// The temporary file is gone or in place: a signal no longer removes it. Main thread.
void forgetTemporaryFile();
// Removes the temporary file being filled, if any: for a handler of a signal that ends the
// program. Async-signal-safe.
void removeTemporaryFile();

// Follows symbolic links from `path` to the name they end at, which need not exist yet (a
// dangling link's target is made). False after 40 links (ELOOP), or when a link cannot be
// read. Main thread.
bool followLinks(std::string& path);

// How the new file is written, for each thing writeNamedFile may find at the name.
struct FileWrite {
    // Fills the empty temporary file named `temp` with the whole new file.
    std::function<bool(const std::string& temp)> fill;
    // Writes the new file over the existing one, open for writing at `fd`, as `old` was.
    std::function<bool(int fd, const struct stat& old)> inPlace;
    // Writes into `fd`, a FIFO or character device opened for writing; none: such a name is
    // refused (EINVAL).
    std::function<bool(int fd)> stream;
};

// Writes a file at the name the user gave, `typedPath`, the same way for the instrument's song
// saves and the song tool's outputs. Symbolic links are followed (a dangling link's target is
// made). A new file, or a regular file with one name, is replaced safely (replaceSafely, with
// the old file's owner, group and permissions). A file with other names (hard links), or one
// that replaceSafely says notHere for (its folder takes no new file, its owner and group cannot
// be given), goes to `inPlace`. A file this user may not write is refused (EACCES) before
// anything is written. A FIFO (once a program reads it; ten seconds at most are waited) or a
// character device goes to `stream`. A folder, socket or block device is refused. False with
// errno, or whatever the callback left in it, when the file is not written. Main thread.
bool writeNamedFile(const char* typedPath, const FileWrite& how);
