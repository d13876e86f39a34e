// Looking into a song file: the load as the instrument does it, the repairs it made, and the
// files the song names.
#include "song/songInfo.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include "song/printable.h"
#include "song/regularFile.h"
#include "song/safeWrite.h"
#include "song/songFile.h"
#include "song/wavConvert.h"
#include "song/wavLoad.h"

// Reads a song file into the global `song`, tells what the repair changed, and answers questions
// about a record and the sample files it names. The load lays the file over the start-up defaults,
// keeps a copy of the result, repairs `song` and passes both to listRepairs, which compares them
// field by field. The sample helpers are separate from that: a name is first resolved to a path,
// the file is inspected, and the outcome is turned into a message. The track and step helpers only
// read the record they are given.
bool loadSongRecord(const char* path, LoadedSong& loaded, std::string& error) {
    loaded.path = path;
    loaded.fileBytes = 0;
    loaded.repairs.clear();
    struct stat info {};
    if (stat(path, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A folder or a pipe is never a song, and reading a pipe could wait for ever.
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a folder, not a song file" : "is not a regular file";
        return false;
    }
    // A short file replaces only its own length, so the defaults must go in first: 404 bytes bring
    // the names and tempo, and every track keeps its default. If the read then fails, `song` stays
    // this start-up record.
    startUpRecord(song);
    // Cleared so that a failure that sets no errno gives the general text below, not the message
    // of some earlier error.
    errno = 0;
    if (!readSongFile(path, song)) {
        error = errno != 0 ? std::strerror(errno) : "cannot be read";
        return false;
    }
    // The size on disk, which may differ from the 45260 bytes the record can take.
    loaded.fileBytes = static_cast<uint64_t>(info.st_size);
    // repairSong works in place, so the bytes as read are kept for the comparison. Being static,
    // the copy stays off the stack but is shared by all calls.
    static Song asRead;
    std::memcpy(&asRead, &song, songBytes);
    repairSong(song);
    loaded.repairs = listRepairs(asRead, song);
    return true;
}

// ---- Text of names ----

std::string nameText(const char (&field)[nameBytes]) { return std::string(field, strnlen(field, nameBytes)); }

// ---- Repairs ----

namespace {

enum FieldKind { signedField, unsignedField, byteField, bytesField, stepsField };

// Offset and size let listRepairs compare a field as raw bytes; the kind only decides how
// fieldValue prints it.
struct TrackField {
    const char* name;
    std::size_t offset;
    std::size_t size;
    FieldKind kind;
};

// Every field of a track record, so that a repair of any of them is listed.
const TrackField trackFields[] = {
    {"sample", offsetof(Track, sample), 4, signedField},
    {"volume", offsetof(Track, volume), 4, signedField},
    {"drumFlag", offsetof(Track, drumFlag), 4, signedField},
    {"on", offsetof(Track, on), 1, byteField},
    {"filler", offsetof(Track, filler), 3, bytesField},
    {"offset", offsetof(Track, offset), 4, unsignedField},
    {"length", offsetof(Track, length), 4, signedField},
    {"pattern", offsetof(Track, pattern), patternSteps, stepsField},
};

std::string fieldValue(const uint8_t* at, const TrackField& field) {
    switch (field.kind) {
    case signedField: {
        int32_t v;
        std::memcpy(&v, at, 4);
        return std::to_string(v);
    }
    case unsignedField: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return std::to_string(v);
    }
    case byteField: return std::to_string(*at);
    case stepsField: {
        // Counts nonzero bytes, so two patterns that differ only in their nonzero values give the
        // same text.
        int set = 0;
        for (std::size_t i = 0; i < field.size; ++i) set += at[i] != 0;
        return std::to_string(set) + " steps set";
    }
    case bytesField: break;
    }
    // Only bytesField gets here: bytes 0, 10 and 255 become "000aff".
    std::string hex;
    char two[3];
    for (std::size_t i = 0; i < field.size; ++i) {
        std::snprintf(two, sizeof two, "%02x", at[i]);
        hex += two;
    }
    return hex;
}

// A changed name: nameText takes a field without a NUL as all its 20 bytes.
Repair nameRepair(const std::string& place, const char (&read)[nameBytes], const char (&repaired)[nameBytes]) {
    return {place, "name", nameText(read), nameText(repaired), true};
}

} // namespace

// Places are counted from 1 in the text: track index 0 is "track 1", while index 40 is "drum
// channel".
std::vector<Repair> listRepairs(const Song& read, const Song& repaired) {
    std::vector<Repair> repairs;
    for (int s = 0; s < slotCount; ++s)
        if (std::memcmp(read.sampleNames[s], repaired.sampleNames[s], nameBytes) != 0)
            repairs.push_back(
                nameRepair("sample slot " + std::to_string(s + 1), read.sampleNames[s], repaired.sampleNames[s]));
    if (read.tempo != repaired.tempo)
        repairs.push_back({"", "tempo", std::to_string(read.tempo), std::to_string(repaired.tempo), false});
    // Track 41 is left out because repairSong never touches it.
    for (int t = 0; t <= drumTrack; ++t) {
        const std::string place = t == drumTrack ? "drum channel" : "track " + std::to_string(t + 1);
        const auto* before = reinterpret_cast<const uint8_t*>(&read.tracks[t]);
        const auto* after = reinterpret_cast<const uint8_t*>(&repaired.tracks[t]);
        for (const TrackField& field : trackFields)
            if (std::memcmp(before + field.offset, after + field.offset, field.size) != 0)
                repairs.push_back({place, field.name, fieldValue(before + field.offset, field),
                                   fieldValue(after + field.offset, field), false});
        // A name of 20 characters without a NUL loses its last one in the repair, and is listed
        // with 20 characters before and 19 after.
        if (std::memcmp(read.trackNames[t], repaired.trackNames[t], nameBytes) != 0)
            repairs.push_back(nameRepair(place, read.trackNames[t], repaired.trackNames[t]));
    }
    return repairs;
}

// ---- Files the song names ----

static bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The song's folder wins over the current one. An absolute name replaces the folder when the two
// are joined, so it is reported as found beside the song.
std::string findBesideSong(const char* songPath, const std::string& name, FoundIn& where) {
    where = foundNowhere;
    // An empty name joined to the folder would only give the folder itself.
    if (name.empty()) return "";
    const std::string beside = (std::filesystem::path(folderOf(songPath)) / name).string();
    if (isFile(beside)) {
        where = foundBesideSong;
        return beside;
    }
    if (isFile(name)) {
        where = foundInCurrentFolder;
        return name;
    }
    return "";
}

static std::string libsndfileName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // Takes a container type or a sample encoding, not both in one value, hence the two masked
    // calls in inspectSample.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "";
    return info.name;
}

SampleFile inspectSample(const char* songPath, const std::string& name) {
    SampleFile file{name, foundNowhere, "", false, "", 0, 0, 0, ""};
    file.path = findBesideSong(songPath, name, file.where);
    if (file.path.empty()) return file;
    SF_INFO info{};
    const int fd = openRegularFile(file.path.c_str());
    // The 0 leaves the descriptor with this function, so it is closed below whether or not
    // libsndfile could open the file.
    if (SNDFILE* sound = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, 0) : nullptr) {
        file.channels = info.channels;
        file.rate = info.samplerate;
        const std::string major = libsndfileName(info.format & SF_FORMAT_TYPEMASK);
        const std::string minor = libsndfileName(info.format & SF_FORMAT_SUBMASK);
        // The comma appears only when both names are known.
        file.format = major.empty() || minor.empty() ? major + minor : major + ", " + minor;
        sf_close(sound);
    }
    if (fd >= 0) close(fd);
    uint8_t* data = nullptr;
    uint32_t len = 0;
    WavLoadControl control{nullptr, {}};
    // The format above comes from libsndfile, but whether the sample loads is decided by the real
    // loader, so a file can have a format and still be refused. Only the length is wanted, so the
    // data is freed at once.
    if (loadWavFile(file.path.c_str(), &data, &len, &control)) {
        file.loads = true;
        file.deviceBytes = len;
        std::free(data);
    }
    file.refusal = control.refusal;
    return file;
}

std::string sampleProblem(const SampleFile& file, const char* songPath) {
    if (file.where == foundNowhere)
        return "not found beside the song (" + printableText(folderOf(songPath)) + ") or in the current folder";
    if (!file.loads && !file.refusal.empty())
        return "found at " + printableText(file.path) + " but not loaded: " + printableText(file.refusal);
    if (!file.loads) return "found at " + printableText(file.path) + " but not readable as WAV audio";
    return "";
}

// ---- Tracks and steps ----

bool trackInUse(const Song& record, int track) {
    const Track& t = record.tracks[track];
    // Volume, length and sample slot don't count, since the defaults fill them on every track.
    if (t.on != 0 || record.trackNames[track][0] != '\0') return true;
    for (uint8_t step : t.pattern)
        if (step != 0) return true;
    return false;
}

// Both ends of a run are inclusive: steps 0, 1, 2 and 5 give {0, 2} and {5, 5}.
std::vector<std::pair<int, int>> stepRuns(const Song& record, int track) {
    std::vector<std::pair<int, int>> runs;
    const uint8_t* pattern = record.tracks[track].pattern;
    for (int i = 0; i < patternSteps; ++i) {
        if (pattern[i] == 0) continue;
        if (!runs.empty() && runs.back().second == i - 1) runs.back().second = i;
        else runs.push_back({i, i});
    }
    return runs;
}

// Each track is searched backwards and only down to the best step so far: after a find at 100, the
// next track is checked from 1023 to 101. The result is -1 when no step is set.
int lastUsedStep(const Song& record) {
    int last = -1;
    for (int t = 0; t <= drumTrack; ++t)
        for (int i = patternSteps - 1; i > last; --i)
            if (record.tracks[t].pattern[i] != 0) {
                last = i;
                break;
            }
    return last;
}
