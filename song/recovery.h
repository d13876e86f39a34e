// The recovery file: when the run is ended from outside (a signal, the X server gone), a song
// that differs from its last save or load goes to a new file in the working folder,
// recovered.lll, or recovered-1.lll, recovered-2.lll ... when that name is taken.
#pragma once

#include <cstddef>

#include "song/song.h"

constexpr int maxRecoveryNumber = 999; // the last name tried is recovered-999.lll
constexpr std::size_t recoveryNameBytes = 24;

// The record as it was last saved or loaded; at start-up, the fresh song. Main thread.
void keepAsSaved(const Song& record);
// Whether `record` differs from the one kept. Main thread.
bool differsFromSaved(const Song& record);

// Writes `record` with the safe save to the first free name of recovered.lll,
// recovered-1.lll ... recovered-999.lll in the working folder, never over anything that stands
// at a name (a file, a link, a FIFO), and puts that name into `name`. False, with errno saying
// why, when none could be written. Main thread.
bool writeRecoveryFile(const Song& record, char (&name)[recoveryNameBytes]);
