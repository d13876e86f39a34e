// Looking into a song file: the load as the instrument does it, the repairs it made, the files
// the song names, and the report as text or JSON.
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

#include "audio/tempo.h"
#include "song/regularFile.h"
#include "song/songFile.h"
#include "song/wavConvert.h"
#include "song/wavLoad.h"

// The record right after start-up: tempo 120, the track defaults, and the drum channel as the
// first tempo setting leaves it. A short song file replaces only its own length of this.
static void startUpRecord() {
    std::memset(&song, 0, songBytes);
    song.tempo = startTempo;
    applyTrackDefaults();
    song.tracks[drumTrack].on = 1;
    song.tracks[drumTrack].volume = defaultVolume;
    song.tracks[drumTrack].drumFlag = 1;
}

bool loadSongRecord(const char* path, LoadedSong& loaded, std::string& error) {
    loaded.path = path;
    loaded.fileBytes = 0;
    loaded.repairs.clear();
    struct stat info{};
    if (stat(path, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A folder or a pipe is never a song, and reading a pipe could wait for ever.
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a folder, not a song file" : "is not a regular file";
        return false;
    }
    startUpRecord();
    errno = 0;
    if (!readSongFile(path, song)) {
        error = errno != 0 ? std::strerror(errno) : "cannot be read";
        return false;
    }
    loaded.fileBytes = static_cast<uint64_t>(info.st_size);
    static Song asRead;
    std::memcpy(&asRead, &song, songBytes);
    repairSong(song);
    loaded.repairs = listRepairs(asRead, song);
    return true;
}

// ---- Text of names and paths ----

// Bytes in the valid UTF-8 sequence at `i`, or 0 when the byte there starts none.
static std::size_t utf8Sequence(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

// Names are bytes from a file: valid UTF-8 passes, control characters and stray bytes are
// escaped, \xNN in text and \u00NN (the byte as Latin-1) in JSON.
static std::string escaped(const std::string& s, bool json) {
    std::string out;
    char code[8];
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8Sequence(s, i);
        if (c == '\\' || (json && c == '"')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (n > 1 || (n == 1 && c >= 0x20 && c != 0x7F)) {
            out.append(s, i, n);
            i += n;
            continue;
        } else {
            std::snprintf(code, sizeof code, json ? "\\u%04x" : "\\x%02x", c);
            out += code;
        }
        ++i;
    }
    return out;
}

static std::string jsonString(const std::string& s) { return "\"" + escaped(s, true) + "\""; }

std::string printableText(const std::string& bytes) { return escaped(bytes, false); }

std::string nameText(const char (&field)[nameBytes]) {
    return std::string(field, strnlen(field, nameBytes));
}

// ---- Repairs ----

namespace {

enum FieldKind { signedField, unsignedField, byteField, bytesField, stepsField };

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
    case byteField:
        return std::to_string(*at);
    case stepsField: {
        int set = 0;
        for (std::size_t i = 0; i < field.size; ++i) set += at[i] != 0;
        return std::to_string(set) + " steps set";
    }
    case bytesField:
        break;
    }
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

std::vector<Repair> listRepairs(const Song& read, const Song& repaired) {
    std::vector<Repair> repairs;
    for (int s = 0; s < slotCount; ++s)
        if (std::memcmp(read.sampleNames[s], repaired.sampleNames[s], nameBytes) != 0)
            repairs.push_back(nameRepair("sample slot " + std::to_string(s + 1), read.sampleNames[s],
                                         repaired.sampleNames[s]));
    if (read.tempo != repaired.tempo)
        repairs.push_back({"", "tempo", std::to_string(read.tempo), std::to_string(repaired.tempo), false});
    for (int t = 0; t <= drumTrack; ++t) {
        const std::string place = t == drumTrack ? "drum channel" : "track " + std::to_string(t + 1);
        const auto* before = reinterpret_cast<const uint8_t*>(&read.tracks[t]);
        const auto* after = reinterpret_cast<const uint8_t*>(&repaired.tracks[t]);
        for (const TrackField& field : trackFields)
            if (std::memcmp(before + field.offset, after + field.offset, field.size) != 0)
                repairs.push_back({place, field.name, fieldValue(before + field.offset, field),
                                   fieldValue(after + field.offset, field), false});
        if (std::memcmp(read.trackNames[t], repaired.trackNames[t], nameBytes) != 0)
            repairs.push_back(nameRepair(place, read.trackNames[t], repaired.trackNames[t]));
    }
    return repairs;
}

// ---- Files the song names ----

static bool isFile(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

static std::string songFolder(const char* songPath) {
    std::string folder = std::filesystem::path(songPath).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string findBesideSong(const char* songPath, const std::string& name, FoundIn& where) {
    where = foundNowhere;
    if (name.empty()) return "";
    const std::string beside = (std::filesystem::path(songFolder(songPath)) / name).string();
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
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "";
    return info.name;
}

SampleFile inspectSample(const char* songPath, const std::string& name) {
    SampleFile file{name, foundNowhere, "", false, "", 0, 0, 0};
    file.path = findBesideSong(songPath, name, file.where);
    if (file.path.empty()) return file;
    SF_INFO info{};
    const int fd = openRegularFile(file.path.c_str());
    if (SNDFILE* sound = fd >= 0 ? sf_open_fd(fd, SFM_READ, &info, 0) : nullptr) {
        file.channels = info.channels;
        file.rate = info.samplerate;
        const std::string major = libsndfileName(info.format & SF_FORMAT_TYPEMASK);
        const std::string minor = libsndfileName(info.format & SF_FORMAT_SUBMASK);
        file.format = major.empty() || minor.empty() ? major + minor : major + ", " + minor;
        sf_close(sound);
    }
    if (fd >= 0) close(fd);
    uint8_t* data = nullptr;
    uint32_t len = 0;
    if (loadWavFile(file.path.c_str(), &data, &len)) {
        file.loads = true;
        file.deviceBytes = len;
        std::free(data);
    }
    return file;
}

std::string sampleProblem(const SampleFile& file, const char* songPath) {
    if (file.where == foundNowhere)
        return "not found beside the song (" + songFolder(songPath) + ") or in the current folder";
    if (!file.loads) return "found at " + file.path + " but not readable as WAV audio";
    return "";
}

// ---- Tracks and steps ----

bool trackInUse(const Song& record, int track) {
    const Track& t = record.tracks[track];
    if (t.on != 0 || record.trackNames[track][0] != '\0') return true;
    for (uint8_t step : t.pattern)
        if (step != 0) return true;
    return false;
}

std::vector<std::pair<int, int>> stepRuns(const Song& record, int track) {
    std::vector<std::pair<int, int>> runs;
    const uint8_t* pattern = record.tracks[track].pattern;
    for (int i = 0; i < patternSteps; ++i) {
        if (pattern[i] == 0) continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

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

bool buildSongReport(const char* path, SongReport& report, std::string& error) {
    if (!loadSongRecord(path, report.load, error)) return false;
    std::memcpy(&report.record, &song, songBytes);
    report.loopBytes = loopLengthForTempo(song.tempo);
    report.measureBytes = report.loopBytes / 16 * 4;
    for (int s = 0; s < slotCount; ++s) report.samples[s] = inspectSample(path, nameText(song.sampleNames[s]));
    report.drum = inspectSample(path, drumSampleFile);
    return true;
}

// ---- The report ----

namespace {

constexpr double bytesPerSecond = 44100.0 * 4;

std::string formatted(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

std::string runsText(const std::vector<std::pair<int, int>>& runs) {
    if (runs.empty()) return "none";
    std::string text;
    for (const auto& [first, last] : runs) {
        if (!text.empty()) text += ", ";
        text += first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }
    return text;
}

std::string whereText(const SampleFile& file) {
    if (file.where == foundNowhere) return "";
    return file.where == foundBesideSong ? "beside the song" : "in the current folder";
}

std::string sampleText(const SampleFile& file, const char* songPath) {
    if (file.name.empty()) return "(empty)";
    std::string text = escaped(file.name, false) + ": ";
    if (file.where == foundNowhere) return text + sampleProblem(file, songPath);
    text += "found " + whereText(file) + ", " + escaped(file.path, false);
    if (!file.format.empty())
        text += formatted("; %s, %d channel%s, %d Hz", file.format.c_str(), file.channels, file.channels == 1 ? "" : "s",
                       file.rate);
    if (!file.loads) return text + "; not readable as WAV audio";
    return text + formatted("; %u bytes (%.3f s) as loaded", file.deviceBytes, file.deviceBytes / bytesPerSecond);
}

std::string sizeNote(uint64_t fileBytes) {
    if (fileBytes < songBytes)
        return formatted("%llu bytes: shorter than %zu, the rest of the record is a fresh song's",
                      static_cast<unsigned long long>(fileBytes), songBytes);
    if (fileBytes > songBytes)
        return formatted("%llu bytes: only the first %zu are read", static_cast<unsigned long long>(fileBytes), songBytes);
    return formatted("%zu bytes", songBytes);
}

} // namespace

std::string songReportText(const SongReport& report) {
    const Song& r = report.record;
    const char* songPath = report.load.path.c_str();
    std::string text = "song: " + escaped(report.load.path, false) + " (" + sizeNote(report.load.fileBytes) + ")\n";
    text += formatted("tempo: %d beats per minute\n", r.tempo);
    text += formatted("loop: %u bytes (%.3f s), measure: %u bytes (%.3f s)\n", report.loopBytes,
                      report.loopBytes / bytesPerSecond, report.measureBytes, report.measureBytes / bytesPerSecond);
    text += "samples:\n";
    for (int s = 0; s < slotCount; ++s)
        text += formatted("  %d  ", s + 1) + sampleText(report.samples[s], songPath) + "\n";
    text += "drum sample: " + sampleText(report.drum, songPath) + "\n";

    text += "tracks in use:\n";
    text += formatted("  %3s  %-19s  %4s  %10s  %6s  %6s  %-3s  %s\n", "#", "name", "slot", "offset", "slices", "volume",
                   "on", "steps");
    int inUse = 0;
    for (int t = 0; t < sampleTrackCount; ++t) {
        if (!trackInUse(r, t)) continue;
        ++inUse;
        const Track& track = r.tracks[t];
        // Padded by bytes, not by characters: a name with other than ASCII in it shifts its row.
        text += formatted("  %3d  %-19s  %4d  %10u  %6d  %6d  %-3s  ", t + 1,
                       escaped(nameText(r.trackNames[t]), false).c_str(), track.sample + 1, track.offset,
                       track.length, track.volume, track.on ? "on" : "off");
        text += runsText(stepRuns(r, t)) + "\n";
    }
    if (inUse == 0) text += "  none\n";
    text += "drum channel steps: " + runsText(stepRuns(r, drumTrack)) + "\n";
    const int last = lastUsedStep(r);
    text += last < 0 ? std::string("last step used: none\n") : formatted("last step used: %d\n", last);

    if (report.load.repairs.empty()) return text + "repairs: none\n";
    text += formatted("repairs: %zu\n", report.load.repairs.size());
    for (const Repair& repair : report.load.repairs) {
        const auto value = [&](const std::string& v) { return repair.isName ? "\"" + escaped(v, false) + "\"" : v; };
        text += "  " + (repair.place.empty() ? "" : repair.place + " ") + repair.field + ": " + value(repair.from) +
                " -> " + value(repair.to) + "\n";
    }
    return text;
}

namespace {

std::string jsonRuns(const std::vector<std::pair<int, int>>& runs) {
    std::string json = "[";
    for (const auto& [first, last] : runs) {
        if (json.size() > 1) json += ",";
        json += "[" + std::to_string(first) + "," + std::to_string(last) + "]";
    }
    return json + "]";
}

// The fields of a sample file, without the braces around them.
std::string jsonSampleFields(const SampleFile& file, const char* songPath) {
    std::string json = "\"name\":" + jsonString(file.name);
    if (file.name.empty()) return json + ",\"empty\":true";
    json += ",\"empty\":false,\"found\":" + std::string(file.where == foundNowhere ? "false" : "true");
    if (file.where == foundNowhere) return json + ",\"problem\":" + jsonString(sampleProblem(file, songPath));
    json += ",\"where\":" + jsonString(whereText(file)) + ",\"path\":" + jsonString(file.path);
    json += ",\"format\":" + jsonString(file.format);
    json += formatted(",\"channels\":%d,\"rate\":%d", file.channels, file.rate);
    json += ",\"loads\":" + std::string(file.loads ? "true" : "false");
    if (file.loads)
        json += formatted(",\"bytes\":%u,\"seconds\":%.3f", file.deviceBytes, file.deviceBytes / bytesPerSecond);
    return json;
}

} // namespace

std::string songReportJson(const SongReport& report) {
    const Song& r = report.record;
    const char* songPath = report.load.path.c_str();
    std::string json = "{\"file\":" + jsonString(report.load.path);
    json += formatted(",\"fileBytes\":%llu,\"recordBytes\":%zu", static_cast<unsigned long long>(report.load.fileBytes),
                   songBytes);
    json += formatted(",\"tempo\":%d,\"loopBytes\":%u,\"measureBytes\":%u,\"measureSeconds\":%.3f", r.tempo,
                      report.loopBytes, report.measureBytes, report.measureBytes / bytesPerSecond);
    json += ",\"samples\":[";
    for (int s = 0; s < slotCount; ++s) {
        if (s > 0) json += ",";
        json += formatted("{\"slot\":%d,", s + 1) + jsonSampleFields(report.samples[s], songPath) + "}";
    }
    json += "],\"drumSample\":{" + jsonSampleFields(report.drum, songPath) + "}";
    json += ",\"tracks\":[";
    bool first = true;
    for (int t = 0; t < sampleTrackCount; ++t) {
        if (!trackInUse(r, t)) continue;
        const Track& track = r.tracks[t];
        json += first ? "" : ",";
        first = false;
        json += formatted("{\"number\":%d,\"name\":", t + 1) + jsonString(nameText(r.trackNames[t]));
        json += formatted(",\"slot\":%d,\"offset\":%u,\"slices\":%d,\"volume\":%d,\"on\":%s,\"steps\":", track.sample + 1,
                       track.offset, track.length, track.volume, track.on ? "true" : "false");
        json += jsonRuns(stepRuns(r, t)) + "}";
    }
    json += "],\"drumChannel\":{\"steps\":" + jsonRuns(stepRuns(r, drumTrack)) + "}";
    const int last = lastUsedStep(r);
    json += ",\"lastStep\":" + (last < 0 ? std::string("null") : std::to_string(last));
    json += ",\"repairs\":[";
    for (std::size_t i = 0; i < report.load.repairs.size(); ++i) {
        const Repair& repair = report.load.repairs[i];
        json += i > 0 ? "," : "";
        json += "{\"place\":" + jsonString(repair.place.empty() ? "song" : repair.place);
        json += ",\"field\":" + jsonString(repair.field) + ",\"from\":" + jsonString(repair.from) +
                ",\"to\":" + jsonString(repair.to) + "}";
    }
    return json + "]}\n";
}
