// The song tool's outputs, written by the instrument's rules for a file the user names (links
// followed, owner, group and mode kept, a write-protected file refused): a temporary file beside
// the final one renamed into place, so that a failed write leaves no partial file and never a
// damaged older one; in place only where the instrument writes in place; "-" or a pipe given
// only whole files. Main thread.
#pragma once

#include <functional>
#include <string>

// How an output is written: `toFile` fills the new, empty regular file named `name`; `toStream`,
// when there is one, writes the same bytes straight into `fd`, a pipe or device that cannot seek.
// Without it a pipe is given a whole file made aside first. Each returns false with a one-line
// reason in `error`.
struct OutputWrite {
    std::function<bool(const std::string& name, std::string& error)> toFile;
    std::function<bool(int fd, std::string& error)> toStream;
};

// Writes the output at `path` ("-": standard output) through `how`. A new file or a regular file
// with one name is written under a temporary name in its folder and renamed over `path` once
// complete; a file with other names, or one in a folder that takes no new file, is made whole
// aside (in $TMPDIR) and copied over it once the room for it is reserved; a FIFO, character
// device or standard output that is no terminal is streamed to. Refuses, with "is a file this
// render reads; ...", a path that isRenderInput names, and a file this user may not write,
// anything else at `path` (a folder, a socket) and a terminal. False with a one-line reason in
// `error`. Main thread.
bool writeOutput(const char* path, const OutputWrite& how, std::string& error);

// writeOutput for a writer that knows only names. Main thread.
bool writeOutputFile(const char* path, const std::function<bool(const std::string& name, std::string& error)>& write,
                     std::string& error);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file being filled before
// they end the program as they would have. Main thread, once.
void removeTemporaryFilesOnSignals();
