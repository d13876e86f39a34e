// garnove-song pack: a song and every file it needs copied into one folder, and the proof that
// it plays the same from there. Main thread only.
#pragma once

#include <string>

#include "cli/songTool.h"

extern const std::string packUsage;

// Runs `garnove-song pack SONG.lll DIR`. Main thread.
int runPack(const Arguments& args);
