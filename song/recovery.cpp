// The record as last saved or loaded, and the recovery file's free name.
#include "song/recovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/songFile.h"

namespace {
Song saved; // main thread: the record of the last save or load
} // namespace

void keepAsSaved(const Song& record) { std::memcpy(&saved, &record, songBytes); }

bool differsFromSaved(const Song& record) { return std::memcmp(&saved, &record, songBytes) != 0; }

bool writeRecoveryFile(const Song& record, char (&name)[recoveryNameBytes]) {
    for (int number = 0; number <= maxRecoveryNumber; ++number) {
        if (number == 0) std::snprintf(name, sizeof name, "recovered.lll");
        else std::snprintf(name, sizeof name, "recovered-%d.lll", number);
        if (writeNewSongFile(name, record)) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}
