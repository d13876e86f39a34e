// The song tool's outputs: written under a temporary name beside the final one and renamed into
// place, so that a failed write leaves no partial file and never a damaged older one. Main thread.
#pragma once

#include <functional>
#include <string>

// Writes the file at `path` through `write`, which is handed the name to write and returns
// false with a reason in `error` when it fails. A regular file, or none yet, is written under
// a new name in the same folder and renamed over `path` once `write` has succeeded; anything
// else at `path` (a device such as /dev/null, a pipe, a link) is written in place, since a
// rename would replace it. Refuses, with "is a file this render reads; ...", a path that
// isRenderInput names. False with a one-line reason in `error`. Main thread.
bool writeOutputFile(const char* path, const std::function<bool(const std::string& name, std::string& error)>& write,
                     std::string& error);
