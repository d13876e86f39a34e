// Song files: the safe save, the load into a repaired copy, and the 's' and 'l' commands.
#include "song/songFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include "audio/tempo.h"
#include "screen/prompt.h"
#include "song/samples.h"

char currentFile[fileNameBytes] = {};
SongFileWriter songFileWriter = ::write;

static bool writeAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        ssize_t written = songFileWriter(fd, data, bytes);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

static std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable. Some file systems cannot sync a folder (EINVAL); there is
// nothing more to be done then, and the file is already in place.
static bool syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

bool writeSongFile(const char* typedPath, const Song& record) {
    // A song kept behind a symbolic link is saved where the link points, as writing into the
    // file would; the link stays.
    char resolved[PATH_MAX];
    const std::string target = realpath(typedPath, resolved) != nullptr ? resolved : typedPath;
    const char* path = target.c_str();
    const std::string folder = folderOf(target);
    // A short name of our own in the target's folder, so that rename never crosses file
    // systems and a 255-character target name still leaves room for it.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/.garnove-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat old{};
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

    bool done = writeAll(fd, reinterpret_cast<const uint8_t*>(&record), songBytes) && fsync(fd) == 0;
    done = close(fd) == 0 && done;
    done = done && rename(temp.c_str(), path) == 0;
    if (!done) {
        unlink(temp.c_str());
        return false;
    }
    return syncFolder(folder);
}

bool readSongFile(const char* path, Song& record) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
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

static void setCurrentFile(const char* typed) {
    std::snprintf(currentFile, sizeof currentFile, "%.*s.lll", maxSongNameChars, typed);
}

void saveSongAs(const char* typed) {
    setCurrentFile(typed);
    if (!writeSongFile(currentFile, song)) std::strcpy(currentFile, errorMark);
}

void loadSongFrom(const char* typed) {
    setCurrentFile(typed);
    // The audio thread reads the record at any moment: build the new one aside, repaired,
    // and swap it in while the callback is kept out.
    static Song loaded;
    std::memcpy(&loaded, &song, songBytes);
    if (!readSongFile(currentFile, loaded)) std::strcpy(currentFile, errorMark);
    repairSong(loaded);
    SDL_LockAudio();
    std::memcpy(&song, &loaded, songBytes);
    SDL_UnlockAudio();

    for (int slot = 0; slot < slotCount; ++slot) {
        if (!loadSampleSlot(slot)) std::memset(song.sampleNames[slot], 0, nameBytes);
    }
    changeTempo(song.tempo);
}

void saveSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "SAVE: Enter Filename", maxSongNameChars) != 1) return;
    saveSongAs(typed);
}

void loadSong() {
    char typed[fileNameBytes];
    if (inputData(typed, "LOAD: Enter Filename", maxSongNameChars) != 1) return;
    loadSongFrom(typed);
}
