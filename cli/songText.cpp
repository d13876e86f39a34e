// Songs as text: the song record as one JSON document, the strict reading of such a document
// back into the record, and the dump and build commands of garnove-song.
#include "cli/songText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/jsonPlace.h"
#include "cli/outputFile.h"
#include "cli/songReport.h"
#include "cli/songTool.h"
#include "song/printable.h"
#include "song/regularFile.h"
#include "song/songFile.h"

const std::string dumpUsage =
    "Usage: garnove-song dump SONG.lll [OUT.json]\n"
    "Writes the song as one JSON document, to OUT.json or to standard output: the tempo, the\n"
    "four sample names, each track that differs from a fresh song (number, name, slot, offset,\n"
    "slices, volume, on and its steps as ranges such as \"0-15, 32\"), the drum channel, and,\n"
    "where they are not what a fresh song holds, the bytes the instrument never reads and the\n"
    "values it would repair, so that build turns the text back into the same 45260 bytes.\n"
    "Nothing is repaired; 'garnove-song info' shows the repairs a load makes. A file shorter or\n"
    "longer than 45260 bytes is dumped as the instrument would load it, with a warning.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text\n";

const std::string buildUsage =
    "Usage: garnove-song build IN.json OUT.lll\n"
    "Writes the song file that the JSON document IN.json describes ('-' reads standard input).\n"
    "Every field left out has the value a song saved right after start-up has: tempo 120, each\n"
    "track on slot 1, offset 0, 4 slices, volume 128, off, no name and no steps; the drum\n"
    "channel on. For example, a whole song:\n"
    "\n"
    "  {\"tempo\": 96, \"samples\": [\"beat.wav\"],\n"
    "   \"tracks\": [{\"number\": 1, \"slot\": 1, \"slices\": 8, \"steps\": \"0-7\"}]}\n"
    "\n"
    "A value the instrument cannot store or would repair, an unknown key, a track given twice or\n"
    "text that is not JSON is refused with exit status 1 and one line naming the key and the line\n"
    "and column where it went wrong; nothing is written then. OUT.lll is replaced only once it is\n"
    "written whole.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text\n";

namespace {

using Json = nlohmann::json;

constexpr int slicesChoices[] = {1, 2, 4, 8, 16, 32};

// ---- Bytes as hex, steps as ranges ----

// Two hex digits a byte; trailing zero bytes are left out, since every field starts from zero.
std::string hexOf(const uint8_t* bytes, std::size_t count) {
    while (count > 0 && bytes[count - 1] == 0) --count;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string rangesOf(const std::vector<int>& steps) {
    std::string text;
    for (std::size_t i = 0; i < steps.size();) {
        std::size_t j = i;
        while (j + 1 < steps.size() && steps[j + 1] == steps[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(steps[i]);
        if (j > i) text += "-" + std::to_string(steps[j]);
        i = j + 1;
    }
    return text;
}

// ---- The record as JSON ----

// The keys of one JSON object in the order written, each with its value already as JSON text:
// the dump is built as text, with the JSON library only escaping the strings.
struct Fields {
    std::vector<std::pair<std::string, std::string>> items;

    void add(const std::string& key, const std::string& json) { items.emplace_back(key, json); }
    void add(const std::string& key, int64_t value) { add(key, std::to_string(value)); }
    // Every control character (C1 as well) and direction override as \uNNNN, so that a dump
    // shown on a terminal is safe; build reads the same string back.
    void addText(const std::string& key, const std::string& text) {
        add(key, "\"" + printableText(text, Printable::json) + "\"");
    }
    void addFlag(const std::string& key, bool value) { add(key, value ? "true" : "false"); }
    bool empty() const { return items.empty(); }
    // On one line, with a space after each colon and comma.
    std::string text() const {
        std::string out = "{";
        for (const auto& [key, json] : items) out += (out.size() > 1 ? ", " : "") + Json(key).dump() + ": " + json;
        return out + "}";
    }
};

bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// A name field: its text while that is UTF-8 ending in a NUL, with any bytes behind the NUL as
// nameTail; otherwise all 20 bytes as nameBytes.
void putName(Fields& out, const char (&field)[nameBytes], bool always) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(field);
    const void* end = std::memchr(field, '\0', nameBytes);
    if (end != nullptr) {
        const std::string text(field, static_cast<const char*>(end));
        if (isUtf8(text)) {
            const std::string tail = hexOf(bytes + text.size() + 1, nameBytes - text.size() - 1);
            if (always || !text.empty() || !tail.empty()) out.addText("name", text);
            if (!tail.empty()) out.addText("nameTail", tail);
            return;
        }
    }
    out.addText("nameBytes", hexOf(bytes, nameBytes));
}

bool isSlices(int32_t length) {
    return std::find(std::begin(slicesChoices), std::end(slicesChoices), length) != std::end(slicesChoices);
}

// One track's keys, after those already in `out`. `all`: every field a person edits, as a row
// of the track table; otherwise only what differs from `fresh`. Values the plain keys cannot
// take go under "stored".
void putTrack(Fields& out, const Track& track, const char (&name)[nameBytes], const Track& fresh, bool all) {
    Fields stored;
    putName(out, name, all);
    if (track.sample >= 0 && track.sample < slotCount) {
        if (all || track.sample != fresh.sample) out.add("slot", track.sample + 1);
    } else {
        stored.add("sample", track.sample);
    }
    if (track.offset % 4 == 0) {
        if (all || track.offset != fresh.offset) out.add("offset", track.offset);
    } else {
        stored.add("offset", track.offset);
    }
    if (isSlices(track.length)) {
        if (all || track.length != fresh.length) out.add("slices", track.length);
    } else {
        stored.add("length", track.length);
    }
    if (track.volume >= 0 && track.volume <= maxVolume) {
        if (all || track.volume != fresh.volume) out.add("volume", track.volume);
    } else {
        stored.add("volume", track.volume);
    }
    if (track.on <= 1) {
        if (all || track.on != fresh.on) out.addFlag("on", track.on == 1);
    } else {
        stored.add("on", track.on);
    }
    std::vector<int> steps;
    std::map<int, std::vector<int>> values; // pattern bytes other than 0 and 1, by value
    for (int i = 0; i < patternSteps; ++i) {
        if (track.pattern[i] != 0) steps.push_back(i);
        if (track.pattern[i] > 1) values[track.pattern[i]].push_back(i);
    }
    if (all || !steps.empty()) out.addText("steps", rangesOf(steps));
    if (!values.empty()) {
        Fields byValue;
        for (const auto& [value, at] : values) byValue.addText(std::to_string(value), rangesOf(at));
        out.add("stepValues", byValue.text());
    }
    if (track.drumFlag != fresh.drumFlag) stored.add("drumFlag", track.drumFlag);
    const std::string filler = hexOf(track.filler, sizeof track.filler);
    if (!filler.empty()) stored.addText("filler", filler);
    if (!stored.empty()) out.add("stored", stored.text());
}

bool sameTrack(const Song& a, const Song& b, int t) {
    return std::memcmp(&a.tracks[t], &b.tracks[t], sizeof(Track)) == 0 &&
           std::memcmp(a.trackNames[t], b.trackNames[t], nameBytes) == 0;
}

// ---- Reading JSON into the record ----

// A refusal, thrown from deep in the reading and caught once, in songFromJson. `value` is the
// value refused, a part of the parsed document, whose place in the text the message names
// (that of its key with `atKey`); null where no one value is at fault.
struct Refusal {
    std::string text;
    const Json* value;
    bool atKey;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what, const Json* value = nullptr) {
    throw Refusal{where.empty() ? what : where + ": " + what, value, false};
}

// A refusal of the key that `value` stands under.
[[noreturn]] void refuseKey(const std::string& where, const std::string& what, const Json& value) {
    throw Refusal{where.empty() ? what : where + ": " + what, &value, true};
}

std::string shown(const Json& value) {
    std::string text = value.dump();
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

std::string keyPath(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + ": " + key;
}

void onlyKeys(const Json& object, const std::string& where, const std::vector<std::string>& known) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        std::string list;
        for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
        refuseKey(where, "unknown key " + Json(key).dump() + "; the keys here are " + list, value);
    }
}

const Json* member(const Json& object, const char* key) {
    const auto at = object.find(key);
    return at == object.end() ? nullptr : &*at;
}

const Json& objectAt(const Json& value, const std::string& where) {
    if (!value.is_object()) refuse(where, "takes an object {...}, not " + shown(value), &value);
    return value;
}

int64_t wholeNumber(const Json& value, const std::string& where, int64_t least, int64_t most) {
    const std::string range = std::to_string(least) + " to " + std::to_string(most);
    if (!value.is_number_integer())
        refuse(where, "takes a whole number from " + range + ", not " + shown(value), &value);
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(most))
        refuse(where, shown(value) + " is outside " + range, &value);
    const auto n = value.get<int64_t>();
    if (n < least || n > most) refuse(where, shown(value) + " is outside " + range, &value);
    return n;
}

// Hex digits for at most `room` bytes, written from `out` on; the rest stays zero.
void bytesFromHex(const Json& value, const std::string& where, uint8_t* out, std::size_t room) {
    if (!value.is_string()) refuse(where, "takes a string of hex digits, not " + shown(value), &value);
    const auto& hex = value.get_ref<const std::string&>();
    if (hex.size() % 2 != 0) refuse(where, "has an odd number of hex digits", &value);
    if (hex.size() / 2 > room)
        refuse(where, "holds " + std::to_string(hex.size() / 2) + " bytes; there is room for " + std::to_string(room),
               &value);
    const auto digit = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        refuse(where, "'" + printableText(std::string(1, c)) + "' is not a hex digit", &value);
    };
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out[i / 2] = static_cast<uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1]));
}

// A step number of a range text: digits only.
int stepNumber(const std::string& text, const std::string& where, const std::string& piece) {
    if (text.empty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refuse(where, Json(piece).dump() + " is not a step or a range of steps such as 0-15");
    const int step = std::stoi(text);
    if (step >= patternSteps) refuse(where, "step " + text + " is outside 0 to " + std::to_string(patternSteps - 1));
    return step;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "0-15, 32, 40-47" as its ranges [first, last]; "" is no step.
std::vector<std::pair<int, int>> stepRanges(const Json& value, const std::string& where) {
    if (!value.is_string()) refuse(where, "takes steps as a string such as \"0-15, 32\", not " + shown(value), &value);
    const auto& text = value.get_ref<const std::string&>();
    std::vector<std::pair<int, int>> ranges;
    if (trimmed(text).empty()) return ranges;
    try {
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            const std::string piece = trimmed(text.substr(start, comma - start));
            const std::size_t dash = piece.find('-');
            const int first = stepNumber(trimmed(piece.substr(0, dash)), where, piece);
            const int last =
                dash == std::string::npos ? first : stepNumber(trimmed(piece.substr(dash + 1)), where, piece);
            if (last < first) refuse(where, Json(piece).dump() + " runs backwards");
            ranges.emplace_back(first, last);
            start = comma + 1;
        }
    } catch (Refusal& refusal) {
        refusal.value = &value; // the string of steps
        throw;
    }
    return ranges;
}

void readName(const Json& object, const std::string& where, char (&field)[nameBytes]) {
    const Json* name = member(object, "name");
    const Json* tail = member(object, "nameTail");
    const Json* whole = member(object, "nameBytes");
    auto* bytes = reinterpret_cast<uint8_t*>(field);
    if (whole != nullptr) {
        if (name != nullptr || tail != nullptr)
            refuse(keyPath(where, "nameBytes"), "is the whole name field; leave out name and nameTail", whole);
        std::memset(field, 0, nameBytes);
        bytesFromHex(*whole, keyPath(where, "nameBytes"), bytes, nameBytes);
        return;
    }
    std::size_t length = 0;
    if (name != nullptr) {
        const std::string at = keyPath(where, "name");
        if (!name->is_string()) refuse(at, "takes a string, not " + shown(*name), name);
        const auto& text = name->get_ref<const std::string&>();
        if (text.size() > nameBytes - 1)
            refuse(at,
                   shown(*name) + " is " + std::to_string(text.size()) + " bytes long; a name holds at most " +
                       std::to_string(nameBytes - 1),
                   name);
        if (text.find('\0') != std::string::npos) refuse(at, "holds a NUL character", name);
        std::memset(field, 0, nameBytes);
        std::memcpy(field, text.data(), text.size());
        length = text.size();
    }
    if (tail != nullptr) bytesFromHex(*tail, keyPath(where, "nameTail"), bytes + length + 1, nameBytes - length - 1);
}

// A field is given by its plain key, in the instrument's terms, or by its stored form, the
// record's raw value, never by both. Returns the plain key's value, or nullptr.
const Json* plainOf(const Json& object, const Json* stored, const char* plain, const char* raw,
                    const std::string& where) {
    const Json* value = member(object, plain);
    if (value != nullptr && stored != nullptr && member(*stored, raw) != nullptr)
        refuse(keyPath(where, plain), std::string("given twice, also as stored.") + raw, value);
    return value;
}

void readTrack(const Json& object, const std::string& where, Track& track, char (&name)[nameBytes],
               std::vector<std::string> known) {
    for (const char* key :
         {"name", "nameTail", "nameBytes", "slot", "offset", "slices", "volume", "on", "steps", "stepValues", "stored"})
        known.push_back(key);
    onlyKeys(object, where, known);
    readName(object, where, name);
    const Json* stored = member(object, "stored");
    if (stored != nullptr) {
        objectAt(*stored, keyPath(where, "stored"));
        onlyKeys(*stored, keyPath(where, "stored"),
                 {"sample", "offset", "length", "volume", "on", "drumFlag", "filler"});
    }
    const auto at = [&](const char* key) { return keyPath(where, key); };
    if (const Json* v = plainOf(object, stored, "slot", "sample", where))
        track.sample = static_cast<int32_t>(wholeNumber(*v, at("slot"), 1, slotCount) - 1);
    if (const Json* v = plainOf(object, stored, "offset", "offset", where)) {
        track.offset = static_cast<uint32_t>(wholeNumber(*v, at("offset"), 0, UINT32_MAX));
        if (track.offset % 4 != 0) refuse(at("offset"), shown(*v) + " is not a multiple of 4 (one frame)", v);
    }
    if (const Json* v = plainOf(object, stored, "slices", "length", where)) {
        track.length = static_cast<int32_t>(wholeNumber(*v, at("slices"), 1, 32));
        if (!isSlices(track.length)) refuse(at("slices"), shown(*v) + " is not one of 1, 2, 4, 8, 16, 32", v);
    }
    if (const Json* v = plainOf(object, stored, "volume", "volume", where))
        track.volume = static_cast<int32_t>(wholeNumber(*v, at("volume"), 0, maxVolume));
    if (const Json* v = plainOf(object, stored, "on", "on", where)) {
        if (!v->is_boolean()) refuse(at("on"), "takes true or false, not " + shown(*v), v);
        track.on = v->get<bool>() ? 1 : 0;
    }
    bool steps[patternSteps] = {};
    if (const Json* v = member(object, "steps"))
        for (const auto& [first, last] : stepRanges(*v, at("steps"))) std::fill(steps + first, steps + last + 1, true);
    for (int i = 0; i < patternSteps; ++i) track.pattern[i] = steps[i] ? 1 : 0;
    if (const Json* values = member(object, "stepValues")) {
        const std::string where = at("stepValues");
        objectAt(*values, where);
        bool given[patternSteps] = {};
        for (const auto& [key, ranges] : values->items()) {
            const std::string keyAt = where + ": " + Json(key).dump();
            const bool digits = !key.empty() && key.size() <= 3 &&
                                std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
            const int value = digits ? std::stoi(key) : -1;
            if (value < 2 || value > 255)
                refuseKey(where, "the key " + Json(key).dump() + " is not a step value from 2 to 255", ranges);
            for (const auto& [first, last] : stepRanges(ranges, keyAt)) {
                for (int i = first; i <= last; ++i) {
                    if (!steps[i]) refuse(keyAt, "step " + std::to_string(i) + " is not among the steps", &ranges);
                    if (given[i]) refuse(keyAt, "step " + std::to_string(i) + " has a value already", &ranges);
                    given[i] = true;
                    track.pattern[i] = static_cast<uint8_t>(value);
                }
            }
        }
    }
    if (stored == nullptr) return;
    const auto raw = [&](const char* key, int64_t least, int64_t most, auto& field) {
        if (const Json* v = member(*stored, key))
            field = static_cast<std::remove_reference_t<decltype(field)>>(
                wholeNumber(*v, keyPath(where, std::string("stored.") + key), least, most));
    };
    raw("sample", INT32_MIN, INT32_MAX, track.sample);
    raw("offset", 0, UINT32_MAX, track.offset);
    raw("length", INT32_MIN, INT32_MAX, track.length);
    raw("volume", INT32_MIN, INT32_MAX, track.volume);
    raw("on", 0, 255, track.on);
    raw("drumFlag", INT32_MIN, INT32_MAX, track.drumFlag);
    std::memset(track.filler, 0, sizeof track.filler);
    if (const Json* v = member(*stored, "filler"))
        bytesFromHex(*v, keyPath(where, "stored.filler"), track.filler, sizeof track.filler);
}

void readSamples(const Json& value, Song& record) {
    if (!value.is_array()) refuse("samples", "takes a list of up to 4 names, not " + shown(value), &value);
    if (value.size() > slotCount)
        refuse("samples",
               std::to_string(value.size()) + " names; there are " + std::to_string(slotCount) + " sample slots",
               &value);
    for (std::size_t s = 0; s < value.size(); ++s) {
        const std::string where = "samples: slot " + std::to_string(s + 1);
        if (value[s].is_string()) {
            try {
                readName(Json{{"name", value[s]}}, where, record.sampleNames[s]);
            } catch (Refusal& refusal) {
                refusal.value = &value[s]; // not the copy the name was read from
                throw;
            }
            continue;
        }
        if (!value[s].is_object())
            refuse(where, "takes a name, or an object of name, nameTail or nameBytes, not " + shown(value[s]),
                   &value[s]);
        onlyKeys(value[s], where, {"name", "nameTail", "nameBytes"});
        readName(value[s], where, record.sampleNames[s]);
    }
}

void readTracks(const Json& value, Song& record) {
    if (!value.is_array()) refuse("tracks", "takes a list of tracks [{...}, ...], not " + shown(value), &value);
    bool seen[sampleTrackCount] = {};
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string where = "tracks[" + std::to_string(i) + "]";
        objectAt(value[i], where);
        const Json* number = member(value[i], "number");
        const Json* alias = member(value[i], "track");
        if (number != nullptr && alias != nullptr) refuse(where + ": track", "given twice, also as number", alias);
        if (number == nullptr) number = alias;
        if (number == nullptr) refuse(where, "has no number; each track needs its number, 1 to 40", &value[i]);
        const int n = static_cast<int>(wholeNumber(*number, where + ": number", 1, sampleTrackCount));
        if (seen[n - 1]) refuse(where, "track " + std::to_string(n) + " is given twice", number);
        seen[n - 1] = true;
        readTrack(value[i], "track " + std::to_string(n), record.tracks[n - 1], record.trackNames[n - 1],
                  {"number", "track"});
    }
}

// A song's text nests four deep (the song, its tracks, a track, its stored values).
constexpr int deepestNesting = 8;
constexpr std::size_t longestList = sampleTrackCount; // "tracks"; "samples" holds four
constexpr std::size_t mostKeys = 256;                 // "stepValues" has up to 254

// A first pass over the text, event by event as the parser reads it, that takes linear time
// and little memory whatever the text's shape: it refuses a key named twice in one object
// (which the parser would let pass, the last value winning), nesting far deeper than a song's,
// and lists and objects larger than any of a song's, so that the document built afterwards is
// small. A parse error is kept with its place for the message.
struct TextCheck {
    struct Open {
        bool object;
        std::size_t count = 0;      // values in a list, keys in an object
        std::set<std::string> keys; // an object's keys so far
        std::string key;            // the key of the value being read
    };
    std::vector<Open> open;
    std::size_t errorAt = 0;
    std::string errorText;
    bool overflow = false;
    std::string token;

    // The key that holds the innermost open list or object, as JSON, or "the song" at the top.
    std::string where() const {
        for (auto o = open.rbegin() + 1; o < open.rend(); ++o)
            if (o->object) return "the value of " + Json(o->key).dump();
        return "the song";
    }
    bool value() {
        if (!open.empty() && !open.back().object && ++open.back().count > longestList)
            refuse("", "the list in " + where() + " holds more than " + std::to_string(longestList) +
                           " values; no list of a song holds so many");
        return true;
    }
    bool start(bool object) {
        value();
        if (open.size() > static_cast<std::size_t>(deepestNesting))
            refuse("", "values nested " + std::to_string(open.size()) + " deep; a song nests at most 4");
        open.emplace_back();
        open.back().object = object;
        return true;
    }
    bool end() {
        open.pop_back();
        return true;
    }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(Json::number_integer_t) { return value(); }
    bool number_unsigned(Json::number_unsigned_t) { return value(); }
    bool number_float(Json::number_float_t, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(Json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return start(true); }
    bool end_object() { return end(); }
    bool start_array(std::size_t) { return start(false); }
    bool end_array() { return end(); }
    bool key(std::string& name) {
        Open& object = open.back();
        if (++object.count > mostKeys)
            refuse("", "the object in " + where() + " has more than " + std::to_string(mostKeys) +
                           " keys; no object of a song has so many");
        if (!object.keys.insert(name).second)
            refuse("", "the key " + Json(name).dump() + " is given twice in one object");
        object.key = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& last, const nlohmann::detail::exception& failure) {
        errorAt = position;
        errorText = failure.what();
        overflow = failure.id == 406;
        token = last;
        return false;
    }
};

// The parser's message for text that is not JSON, in the tool's words where the parser's own
// would not do, with the line and column.
std::string parseProblem(const std::string& text, const TextCheck& check) {
    if (check.overflow) {
        // The place is the number's end; the message points at its start.
        const std::size_t start = check.errorAt >= check.token.size() ? check.errorAt - check.token.size() + 1 : 1;
        return lineAndColumn(text, start) + ": the number " + printableText(check.token) +
               " is too large for any value of a song";
    }
    // The parser's own text, after its "[json.exception...] parse error at ...: " prefix.
    std::string why = check.errorText;
    const std::size_t colon = why.find(": ", why.find("parse error"));
    why = colon == std::string::npos ? why : why.substr(colon + 2);
    // What the parser quotes of the text may be any bytes: made fit for a terminal line.
    return lineAndColumn(text, check.errorAt) + ": " + printableText(why);
}

} // namespace

std::string songJson(const Song& record) {
    static Song fresh;
    startUpRecord(fresh);
    Fields song;
    Fields stored;
    if (record.tempo >= minTempo && record.tempo <= maxTempo) song.add("tempo", record.tempo);
    else stored.add("tempo", record.tempo);
    std::string samples;
    for (const auto& name : record.sampleNames) {
        Fields entry;
        putName(entry, name, true);
        const bool plain = entry.items.size() == 1 && entry.items[0].first == "name";
        samples += (samples.empty() ? "" : ", ") + (plain ? entry.items[0].second : entry.text());
    }
    song.add("samples", "[" + samples + "]");
    std::string tracks;
    for (int t = 0; t < sampleTrackCount; ++t) {
        if (sameTrack(record, fresh, t)) continue;
        Fields track;
        track.add("number", t + 1);
        putTrack(track, record.tracks[t], record.trackNames[t], fresh.tracks[t], true);
        tracks += (tracks.empty() ? "\n    " : ",\n    ") + track.text();
    }
    song.add("tracks", "[" + tracks + (tracks.empty() ? "]" : "\n  ]"));
    // The kick switch and the drum pattern always; the rest where it is not a fresh song's.
    const Track& drum = record.tracks[drumTrack];
    Fields drumFields;
    if (drum.on <= 1) drumFields.addFlag("on", drum.on == 1);
    Track drumAsShown = fresh.tracks[drumTrack];
    drumAsShown.on = drum.on;
    putTrack(drumFields, drum, record.trackNames[drumTrack], drumAsShown, false);
    const bool hasSteps = std::any_of(drumFields.items.begin(), drumFields.items.end(),
                                      [](const auto& item) { return item.first == "steps"; });
    if (!hasSteps) drumFields.addText("steps", "");
    song.add("drumChannel", drumFields.text());
    const int hidden = trackCount - 1;
    if (!sameTrack(record, fresh, hidden)) {
        Fields hiddenFields;
        putTrack(hiddenFields, record.tracks[hidden], record.trackNames[hidden], fresh.tracks[hidden], false);
        song.add("hiddenTrack", hiddenFields.text());
    }
    const std::string reserved = hexOf(record.reserved, reservedBytes);
    if (!reserved.empty()) song.addText("reserved", reserved);
    if (!stored.empty()) song.add("stored", stored.text());

    std::string text;
    for (const auto& [key, json] : song.items)
        text += (text.empty() ? "{\n  " : ",\n  ") + Json(key).dump() + ": " + json;
    return text + "\n}\n";
}

std::string lineAndColumn(const std::string& text, std::size_t position) {
    const std::size_t end = std::min(position == 0 ? 0 : position - 1, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
}

bool songFromJson(const std::string& text, Song& record, std::string& error) {
    startUpRecord(record);
    Json doc; // outlives a refusal, which may point into it
    try {
        TextCheck check;
        if (!Json::sax_parse(text, &check)) {
            error = parseProblem(text, check);
            return false;
        }
        doc = Json::parse(text);
        if (!doc.is_object()) refuse("", "a song is one JSON object {...}, not " + shown(doc), &doc);
        onlyKeys(doc, "", {"tempo", "samples", "tracks", "drumChannel", "hiddenTrack", "reserved", "stored"});
        const Json* stored = member(doc, "stored");
        if (stored != nullptr) {
            objectAt(*stored, "stored");
            onlyKeys(*stored, "stored", {"tempo"});
        }
        if (const Json* tempo = plainOf(doc, stored, "tempo", "tempo", ""))
            record.tempo = static_cast<int32_t>(wholeNumber(*tempo, "tempo", minTempo, maxTempo));
        if (stored != nullptr && member(*stored, "tempo") != nullptr)
            record.tempo = static_cast<int32_t>(wholeNumber(stored->at("tempo"), "stored.tempo", INT32_MIN, INT32_MAX));
        if (const Json* v = member(doc, "samples")) readSamples(*v, record);
        if (const Json* v = member(doc, "tracks")) readTracks(*v, record);
        if (const Json* v = member(doc, "drumChannel"))
            readTrack(objectAt(*v, "drumChannel"), "drumChannel", record.tracks[drumTrack],
                      record.trackNames[drumTrack], {});
        if (const Json* v = member(doc, "hiddenTrack"))
            readTrack(objectAt(*v, "hiddenTrack"), "hiddenTrack", record.tracks[trackCount - 1],
                      record.trackNames[trackCount - 1], {});
        if (const Json* v = member(doc, "reserved")) bytesFromHex(*v, "reserved", record.reserved, reservedBytes);
    } catch (const Refusal& refusal) {
        const std::size_t at =
            refusal.value == nullptr ? std::string::npos : placeInText(text, doc, *refusal.value, refusal.atKey);
        // The values it quotes are JSON, whose text escapes every control character but DEL.
        std::string why;
        for (const char c : refusal.text) why += c == '\x7f' ? std::string("\\u007f") : std::string(1, c);
        error = at == std::string::npos ? why : lineAndColumn(text, at + 1) + ": " + why;
        return false;
    } catch (const Json::exception& failure) {
        // Not met in any test; a refusal all the same rather than an end of the program, in one
        // line without the library's "[json.exception...]" prefix.
        const std::string what = failure.what();
        const std::size_t prefix = what.find("] ");
        error = "the text cannot be read as a song: " +
                printableText(prefix == std::string::npos ? what : what.substr(prefix + 2));
        return false;
    }
    return true;
}

// ---- The commands ----

namespace {

// The tool's one-line error (or warning), with the status it ends with.
int printed(int status, const std::string& file, const std::string& reason) {
    fileError(file, reason);
    return status;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code failure;
    return std::filesystem::equivalent(a, b, failure);
}

// Writes `bytes` of `data` to `path` through the tool's one output writer: written aside and
// renamed into place, so that no partial file is ever left.
bool writeOutput(const std::string& path, const void* data, std::size_t bytes, std::string& error) {
    return writeOutputFile(
        path.c_str(),
        [&](const std::string& name, std::string& failure) {
            std::FILE* out = std::fopen(name.c_str(), "wb");
            bool written = out != nullptr && std::fwrite(data, 1, bytes, out) == bytes;
            written = out != nullptr && std::fclose(out) == 0 && written;
            if (!written) failure = std::string("cannot be written: ") + std::strerror(errno);
            return written;
        },
        error);
}

// The whole text of `path`, a regular file ("-": standard input), never waiting on a FIFO.
bool readText(const std::string& path, std::string& text, std::string& error) {
    std::FILE* in = stdin;
    if (path != "-") {
        const int fd = openRegularFile(path.c_str());
        in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (in == nullptr) {
            error = errno == EINVAL ? "is not a regular file" : std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text.size() <= maxSongTextBytes) text.append(chunk, n);
    const bool failed = std::ferror(in) != 0;
    error = failed ? std::strerror(errno) : "";
    if (in != stdin) std::fclose(in);
    if (!failed && text.size() > maxSongTextBytes) error = "is longer than any song's text (16 MiB)";
    return error.empty();
}

} // namespace

int dumpSongFile(const std::string& songPath, const std::string& outPath) {
    struct stat info {};
    if (stat(songPath.c_str(), &info) != 0) return printed(exitBadFile, songPath, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return printed(exitBadFile, songPath,
                       S_ISDIR(info.st_mode) ? "is a folder, not a song file" : "is not a regular file");
    static Song record;
    startUpRecord(record);
    errno = 0;
    if (!readSongFile(songPath.c_str(), record))
        return printed(exitBadFile, songPath, errno != 0 ? std::strerror(errno) : "cannot be read");
    if (static_cast<uint64_t>(info.st_size) != songBytes)
        printed(exitDone, songPath,
                "warning: " + std::to_string(info.st_size) + " bytes, not " + std::to_string(songBytes) +
                    "; read as the instrument reads it");
    const std::string text = songJson(record);
    if (outPath.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? exitDone : printed(exitBadFile, "standard output", std::strerror(errno));
    }
    if (sameFile(songPath, outPath))
        return printed(exitBadFile, outPath, "is the song being dumped; it is not written over");
    std::string error;
    return writeOutput(outPath, text.data(), text.size(), error) ? exitDone : printed(exitBadFile, outPath, error);
}

int buildSongFile(const std::string& jsonPath, const std::string& outPath) {
    std::string text;
    std::string error;
    const std::string shownPath = jsonPath == "-" ? "standard input" : jsonPath;
    if (!readText(jsonPath, text, error)) return printed(exitBadFile, shownPath, error);
    static Song record;
    if (!songFromJson(text, record, error)) return printed(exitRefused, shownPath, error);
    if (jsonPath != "-" && sameFile(jsonPath, outPath))
        return printed(exitBadFile, outPath, "is the text being read; it is not written over");
    return writeOutput(outPath, &record, songBytes, error) ? exitDone : printed(exitBadFile, outPath, error);
}
