// The stems of a render: one file per sounding track, rendered side by side in worker
// processes (one a core) into a private folder inside the target, and moved into place only
// once every one is whole, so that a failed run leaves no stem of its own behind. Main thread
// only; the workers are forked from it with the engine ready.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/render.h"
#include "cli/renderFormat.h"
#include "song/targetFolder.h"

extern int stemWorkerLimit; // main thread: at most this many worker processes; 0 for one a core

// The cores this process may run on. Main thread.
int availableCores();

// Called with the bytes done of all stems together and the name of a file being rendered.
using StemProgress = std::function<void(uint64_t done, const std::string& file)>;

// Renders `tracks` over `range` (the engine ready, after prepareRender) as files of `format`
// named `names` (one for each track, checked free with freeForFile) in `folder`. The files
// are rendered in a new folder of our own inside it and renamed into place when all are
// whole; nothing is written through a link. False with the file's name in `file` and a
// one-line reason in `error`; nothing of this run is left then. Main thread.
bool writeStems(TargetFolder& folder, RenderRange range, RenderFormat format, const std::vector<int>& tracks,
                const std::vector<std::string>& names, const StemProgress& progress, std::string& file,
                std::string& error);

// Files in `folder` named as stems are ("NN.wav", "NN-name.ogg", "drum.flac", any of the
// four suffixes) that are not among `names`: stems of an earlier run, left as they are.
std::vector<std::string> olderStems(const TargetFolder& folder, const std::vector<std::string>& names);
