// Song files: the safe save, the load into a repaired copy, and the repair rules.
#include "song/songFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include "song/regularFile.h"
#include "song/safeWrite.h"
#include "song/samples.h"

char currentFile[fileNameBytes] = {};
SongFileWriter songFileWriter = ::write;

static bool writeAll(int fd, const uint8_t* data, size_t bytes, SongFileWriter writer = songFileWriter) {
    while (bytes > 0) {
        ssize_t written = writer(fd, data, bytes);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

static bool writeFromStart(int fd, const uint8_t* data, size_t bytes, SongFileWriter writer = songFileWriter) {
    return lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, data, bytes, writer);
}

// Writes the record over the file's own bytes, for a file with other names (hard links) or one
// the safe save cannot replace: owner, group, permissions and every name stay. The old image is
// read first, so that a write that fails part-way (a full disk) puts it back. A machine that
// stops during the write can leave the file with new bytes followed by old ones.
static bool writeInPlace(int fd, const struct stat& old, const Song& record) {
    static uint8_t before[songBytes];
    const auto oldBytes = static_cast<size_t>(std::min<off_t>(old.st_size, static_cast<off_t>(songBytes)));
    size_t got = 0;
    while (got < oldBytes) {
        const ssize_t n = pread(fd, before + got, oldBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const bool kept = got == oldBytes; // false for a file this user may write but not read
    const bool longer = old.st_size > static_cast<off_t>(songBytes);
    if (writeFromStart(fd, reinterpret_cast<const uint8_t*>(&record), songBytes) &&
        (!longer || ftruncate(fd, static_cast<off_t>(songBytes)) == 0) && fileSyncer(fd) == 0)
        return true;
    // Best effort: these bytes have no other place to go.
    if (kept && writeFromStart(fd, before, oldBytes, ::write) && (longer || ftruncate(fd, old.st_size) == 0))
        ::fsync(fd);
    return false;
}

// Fills the empty temporary file `temp` with the whole record.
static bool fillWith(const std::string& temp, const Song& record) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, reinterpret_cast<const uint8_t*>(&record), songBytes);
    return close(fd) == 0 && written;
}

bool writeSongFile(const char* typedPath, const Song& record) {
    // A folder, FIFO or device is never written, nor replaced by a file: no stream.
    return writeNamedFile(typedPath,
                          {[&](const std::string& temp) { return fillWith(temp, record); },
                           [&](int fd, const struct stat& old) { return writeInPlace(fd, old, record); }, nullptr});
}

bool saveSongFile(const char* path) {
    static Song saved;
    std::memcpy(&saved, &song, songBytes);
    nameThePlayingSamples(saved);
    return writeSongFile(path, saved);
}

bool writeNewSongFile(const char* path, const Song& record) {
    const auto fill = [&](const std::string& temp) { return fillWith(temp, record); };
    return replaceSafely(path, nullptr, fill, true) == Replace::done;
}

bool readSongFile(const char* path, Song& record) {
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    static uint8_t image[songBytes];
    std::size_t got = 0;
    bool readable = true;
    while (got < songBytes) {
        ssize_t n = read(fd, image + got, songBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readable = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!readable) return false;
    std::memcpy(&record, image, got);
    return true;
}

static void terminateName(char (&name)[nameBytes]) {
    if (std::memchr(name, '\0', nameBytes) == nullptr) name[nameBytes - 1] = '\0';
}

void repairSong(Song& record) {
    // The engine's tempo range.
    record.tempo = std::clamp(record.tempo, minTempo, maxTempo);
    // The most slices per loop that still leave every slice 4 bytes, one frame.
    const int32_t mostSlices = static_cast<int32_t>(loopLengthForTempo(record.tempo) / 4);
    // Tracks 0..40 are rendered, mixed and shown; track 41 is only stored and stays as it is.
    for (int t = 0; t <= drumTrack; ++t) {
        Track& track = record.tracks[t];
        if (track.sample < 0 || track.sample >= slotCount) track.sample = 0;
        if (track.length <= 0 || track.length > mostSlices) track.length = defaultLength;
        track.volume = std::clamp(track.volume, 0, maxVolume);
        terminateName(record.trackNames[t]);
    }
    for (auto& name : record.sampleNames) terminateName(name);
    // Left as loaded: `on` (any nonzero byte is on), odd lengths such as 3, offsets (rendering
    // reduces them into the sample), every pattern byte, track 41, reserved and filler bytes.
}

uint32_t songLoads = 0;

bool readLoadedSong(const char* path, Song& loaded) {
    std::memcpy(&loaded, &song, songBytes);
    const bool read = readSongFile(path, loaded);
    repairSong(loaded);
    return read;
}

void putLoadedSong(const Song& loaded) {
    // The audio thread reads the record at any moment: the new one goes in while the callback
    // is kept out.
    SDL_LockAudio();
    std::memcpy(&song, &loaded, songBytes);
    SDL_UnlockAudio();
    ++songLoads;
}

bool loadSongFile(const char* path) {
    static Song loaded;
    const bool read = readLoadedSong(path, loaded);
    putLoadedSong(loaded);
    for (int slot = 0; slot < slotCount; ++slot) {
        if (!loadSampleSlot(slot)) std::memset(song.sampleNames[slot], 0, nameBytes);
    }
    return read;
}
