// Fuzz target: a song's JSON text, read the way garnove-song build reads it. A text that is
// built must be a record whose own text builds the same 45260 bytes again; a text that is
// refused gets one printable line, and a refusal that names a place names one inside the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/songText.h"
#include "song/song.h"

// "line L, column C: ..." names a line the text has and a column no longer than that line
// (one past its end for the end of the text); a refusal without a place is left as it is.
static bool placeInsideText(const std::string& error, const std::string& text) {
    unsigned long line = 0, column = 0;
    if (std::sscanf(error.c_str(), "line %lu, column %lu: ", &line, &column) != 2) return true;
    std::size_t start = 0;
    for (unsigned long l = 1; l < line; ++l) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    return line >= 1 && column >= 1 && column <= end - start + 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static Song record, again;
    std::string error;
    if (!songFromJson(text, record, error)) {
        bool printable = !error.empty();
        for (const char c : error) printable = printable && (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        if (!printable || !placeInsideText(error, text)) std::abort();
        return 0;
    }
    std::string redone;
    if (!songFromJson(songJson(record), again, redone) || std::memcmp(&record, &again, songBytes) != 0) std::abort();
    return 0;
}
