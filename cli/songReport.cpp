// The report of garnove-song's info: a song file as the instrument loads it, the files it
// names, as readable text or as one JSON object, with names from files escaped for both.
#include "cli/songReport.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "song/deviceFormat.h"
#include "song/printable.h"
#include "song/song.h"

// The quotes are added here and the escaping is left to printableText, so callers append the
// result as a complete JSON value and must not quote it again.
static std::string jsonString(const std::string& s) { return "\"" + printableText(s, Printable::json) + "\""; }

// Loading goes through the global `song`, so a song loaded earlier is replaced. On false, `error`
// comes from loadSongRecord and every field of the report but `load` is left as it was.
bool buildSongReport(const char* path, SongReport& report, std::string& error) {
    if (!loadSongRecord(path, report.load, error)) return false;
    // The report keeps its own copy of the record, so writing it out later does not depend on what
    // `song` holds by then.
    std::memcpy(&report.record, &song, songBytes);
    report.loopBytes = loopLengthForTempo(song.tempo);
    report.measureBytes = measureBytesOf(report.loopBytes);
    // A slot with an empty name gets its entry too, so index s stays the slot number less one in
    // both reports.
    for (int s = 0; s < slotCount; ++s) report.samples[s] = inspectSample(path, nameText(song.sampleNames[s]));
    report.drum = inspectSample(path, drumSampleFile);
    return true;
}

// ---- The report ----

namespace {

// A double, so that dividing a byte count by it keeps the fraction of a second.
constexpr double bytesPerSecond = deviceBytesPerSecond;

// The result is cut at 511 characters, so text of unbounded length, such as paths and step lists,
// is joined on by the callers instead. The values pass through C varargs: each must match its
// conversion exactly, and a std::string needs c_str().
std::string formatted(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Runs include both ends, and a run of one step is written once: {0,3} and {8,8} give "0-3, 8".
std::string runsText(const std::vector<std::pair<int, int>>& runs) {
    if (runs.empty()) return "none";
    std::string text;
    for (const auto& [first, last] : runs) {
        if (!text.empty()) text += ", ";
        text += first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }
    return text;
}

// The JSON report writes these words as the value of "where", so rewording them changes that
// output as well.
std::string whereText(const SampleFile& file) {
    if (file.where == foundNowhere) return "";
    return file.where == foundBesideSong ? "beside the song" : "in the current folder";
}

// Each early return ends the line at the first thing that stops the sample, so the later parts can
// rely on a file that was found and, at the end, on one that loads.
std::string sampleText(const SampleFile& file, const char* songPath) {
    if (file.name.empty()) return "(empty)";
    std::string text = printableText(file.name) + ": ";
    if (file.where == foundNowhere) return text + sampleProblem(file, songPath);
    text += "found " + whereText(file) + ", " + printableText(file.path);
    if (!file.format.empty())
        text += formatted("; %s, %d channel%s, %d Hz", file.format.c_str(), file.channels,
                          file.channels == 1 ? "" : "s", file.rate);
    // A specific refusal is tested first; the general wording below is for a file that fails
    // without one.
    if (!file.loads && !file.refusal.empty()) return text + "; not loaded: " + file.refusal;
    if (!file.loads) return text + "; not readable as WAV audio";
    // The seconds are worked out from the size after loading at the device's byte rate, not from
    // the file's own rate.
    return text + formatted("; %u bytes (%.3f s) as loaded", file.deviceBytes, file.deviceBytes / bytesPerSecond);
}

// The casts are needed because uint64_t is not the same type on every platform, while %llu takes
// exactly unsigned long long.
std::string sizeNote(uint64_t fileBytes) {
    if (fileBytes < songBytes)
        return formatted("%llu bytes: shorter than %zu, the rest of the record is a fresh song's",
                         static_cast<unsigned long long>(fileBytes), songBytes);
    if (fileBytes > songBytes)
        return formatted("%llu bytes: only the first %zu are read", static_cast<unsigned long long>(fileBytes),
                         songBytes);
    return formatted("%zu bytes", songBytes);
}

} // namespace

// Slots and tracks are counted from 0 in the record and printed from 1; steps are printed without
// that shift.
std::string songReportText(const SongReport& report) {
    const Song& r = report.record;
    const char* songPath = report.load.path.c_str();
    std::string text = "song: " + printableText(report.load.path) + " (" + sizeNote(report.load.fileBytes) + ")\n";
    text += formatted("tempo: %d beats per minute\n", r.tempo);
    text += formatted("loop: %u bytes (%.3f s), measure: %u bytes (%.3f s)\n", report.loopBytes,
                      report.loopBytes / bytesPerSecond, report.measureBytes, report.measureBytes / bytesPerSecond);
    text += "samples:\n";
    for (int s = 0; s < slotCount; ++s)
        text += formatted("  %d  ", s + 1) + sampleText(report.samples[s], songPath) + "\n";
    text += "drum sample: " + sampleText(report.drum, songPath) + "\n";

    text += "tracks in use:\n";
    // These column widths repeat those of the row format in the loop below, and the two must
    // change together.
    text += formatted("  %3s  %-19s  %4s  %10s  %6s  %6s  %-3s  %s\n", "#", "name", "slot", "offset", "slices",
                      "volume", "on", "steps");
    int inUse = 0;
    for (int t = 0; t < sampleTrackCount; ++t) {
        if (!trackInUse(r, t)) continue;
        ++inUse;
        const Track& track = r.tracks[t];
        // Padded by bytes, not by characters: a name with other than ASCII in it shifts its row.
        text += formatted("  %3d  %-19s  %4d  %10u  %6d  %6d  %-3s  ", t + 1,
                          printableText(nameText(r.trackNames[t])).c_str(), track.sample + 1, track.offset,
                          track.length, track.volume, track.on ? "on" : "off");
        // Appended outside formatted, since a track with many separate runs could outgrow its
        // buffer.
        text += runsText(stepRuns(r, t)) + "\n";
    }
    if (inUse == 0) text += "  none\n";
    text += "drum channel steps: " + runsText(stepRuns(r, drumTrack)) + "\n";
    const int last = lastUsedStep(r);
    text += last < 0 ? std::string("last step used: none\n") : formatted("last step used: %d\n", last);

    if (report.load.repairs.empty()) return text + "repairs: none\n";
    text += formatted("repairs: %zu\n", report.load.repairs.size());
    for (const Repair& repair : report.load.repairs) {
        // Names are quoted and escaped, which keeps an empty one visible; other values are shown
        // bare.
        const auto value = [&](const std::string& v) { return repair.isName ? "\"" + printableText(v) + "\"" : v; };
        text += "  " + (repair.place.empty() ? "" : repair.place + " ") + repair.field + ": " + value(repair.from) +
                " -> " + value(repair.to) + "\n";
    }
    return text;
}

namespace {

// Both ends are written even for a single step, so readers get one shape: {0,3} and {8,8} give
// [[0,3],[8,8]].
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
    // The set of keys depends on the outcome: an empty slot stops here, and a file not found ends
    // with its problem, without "path" or "loads".
    if (file.name.empty()) return json + ",\"empty\":true";
    json += ",\"empty\":false,\"found\":" + std::string(file.where == foundNowhere ? "false" : "true");
    if (file.where == foundNowhere) return json + ",\"problem\":" + jsonString(sampleProblem(file, songPath));
    json += ",\"where\":" + jsonString(whereText(file)) + ",\"path\":" + jsonString(file.path);
    json += ",\"format\":" + jsonString(file.format);
    json += formatted(",\"channels\":%d,\"rate\":%d", file.channels, file.rate);
    json += ",\"loads\":" + std::string(file.loads ? "true" : "false");
    // A file that fails to load without a refusal has "loads" false and no "problem" key.
    if (!file.refusal.empty()) json += ",\"problem\":" + jsonString(file.refusal);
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
        // The braces are put on here because the drum sample shares the same fields without a slot
        // number.
        json += formatted("{\"slot\":%d,", s + 1) + jsonSampleFields(report.samples[s], songPath) + "}";
    }
    json += "],\"drumSample\":{" + jsonSampleFields(report.drum, songPath) + "}";
    json += ",\"tracks\":[";
    // The index cannot decide the comma, as unused tracks are skipped: with only tracks 3 and 5 in
    // use, the first entry comes at t = 2.
    bool first = true;
    for (int t = 0; t < sampleTrackCount; ++t) {
        if (!trackInUse(r, t)) continue;
        const Track& track = r.tracks[t];
        json += first ? "" : ",";
        first = false;
        json += formatted("{\"number\":%d,\"name\":", t + 1) + jsonString(nameText(r.trackNames[t]));
        json +=
            formatted(",\"slot\":%d,\"offset\":%u,\"slices\":%d,\"volume\":%d,\"on\":%s,\"steps\":", track.sample + 1,
                      track.offset, track.length, track.volume, track.on ? "true" : "false");
        json += jsonRuns(stepRuns(r, t)) + "}";
    }
    json += "],\"drumChannel\":{\"steps\":" + jsonRuns(stepRuns(r, drumTrack)) + "}";
    const int last = lastUsedStep(r);
    // A negative result means that no step is used, and becomes null rather than a number.
    json += ",\"lastStep\":" + (last < 0 ? std::string("null") : std::to_string(last));
    json += ",\"repairs\":[";
    for (std::size_t i = 0; i < report.load.repairs.size(); ++i) {
        const Repair& repair = report.load.repairs[i];
        json += i > 0 ? "," : "";
        // An empty place means the repair belongs to no particular part; the text report leaves it
        // out, while here it becomes "song".
        json += "{\"place\":" + jsonString(repair.place.empty() ? "song" : repair.place);
        // Both values are written as strings even when the field is a number, so their type is the
        // same for every repair.
        json += ",\"field\":" + jsonString(repair.field) + ",\"from\":" + jsonString(repair.from) +
                ",\"to\":" + jsonString(repair.to) + "}";
    }
    return json + "]}\n";
}
