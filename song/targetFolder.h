// A folder the user names, into which the song tool puts files whose names it chose itself (a
// song's stems, a pack's copies): names that come from a song, which the user cannot foresee.
// Below that folder nothing is followed: every level is opened with O_NOFOLLOW relative to the
// one above, a link, FIFO or device where a file or folder goes is refused before anything is
// written, and a file is made under a new name with O_EXCL and renamed into place, which
// replaces whatever stands there and never writes through it. What a run created is recorded,
// so that a failed run takes it away again. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TargetFolder {
    int fd = -1;      // the folder itself; links in the user's own name of it are followed
    std::string path; // as the user named it, for messages
    // Folders this run made, each as its parent's descriptor and its name, in the order made.
    std::vector<std::pair<int, std::string>> made;
};

// Opens the folder at `path`, making it and any missing folders above it. False with a
// one-line reason in `problem` (without the path) when it is no folder or cannot be made.
bool openTargetFolder(const std::string& path, TargetFolder& folder, std::string& problem);

// The folder `below` ("a/b", relative, without ".." parts) inside the target, each level
// opened without following links and made when missing; its descriptor, or -1 with the path of
// the level that is no folder in `level` and why in `problem`. Close the descriptor when done.
int openBelow(TargetFolder& folder, const std::string& below, std::string& level, std::string& problem);

// What stands at `name` in the folder `at`: true for nothing or a regular file; false, with
// what stands there in `problem` ("is a symbolic link", "is a FIFO", ...), for anything else.
bool freeForFile(int at, const std::string& name, std::string& problem);

// Makes the file `name` in the folder `at`: `fill` writes a new file of our own (made with
// O_EXCL, never through a link) by its descriptor and returns false with a reason when it
// cannot; the file is flushed and renamed over `name`, unless a link, FIFO or the like has
// been put there since. On failure the new file is gone and `problem` says why.
bool writeFileAt(int at, const std::string& name, const std::function<bool(int fd, std::string& problem)>& fill,
                 std::string& problem);

// Removes the folders the run made, the last first, as far as they are empty, and closes the
// target. Call it after a failure; closeTargetFolder after success.
void removeMadeFolders(TargetFolder& folder);
void closeTargetFolder(TargetFolder& folder);
