// Putting a new file in place of an old one without ever leaving a partial one: the song saves
// and every output of the song tool go through it. Main thread only.
#pragma once

#include <functional>
#include <string>

#include <sys/stat.h>

// The folder that `path` names a file in: "." for a bare name, "/" for a file at the root.
// Any thread.
std::string folderOf(const std::string& path);

enum class Replace { done, notHere, failed };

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
