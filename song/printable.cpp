// The one escaping of outside bytes for terminals and JSON.
#include "song/printable.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes in the valid UTF-8 sequence at `i`, or 0 when the byte there starts none; its code
// point in `code`.
static std::size_t utf8Sequence(const std::string& s, std::size_t i, uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    code = lead;
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    for (std::size_t k = 1; k < n; ++k) code = code << 6 | (byte(i + k) & 0x3Fu);
    return n;
}

// A character a terminal acts on or that turns the text's direction.
static bool unsafe(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string printableText(const std::string& bytes, Printable as) {
    std::string out;
    out.reserve(bytes.size());
    char code[16];
    for (std::size_t i = 0; i < bytes.size();) {
        uint32_t point = 0;
        const std::size_t n = utf8Sequence(bytes, i, point);
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (n == 0) { // a stray byte
            std::snprintf(code, sizeof code, as == Printable::json ? "\\u%04x" : "\\x%02x", c);
            out += code;
            ++i;
            continue;
        }
        const bool keptLineEnd = as == Printable::text && c == '\n';
        if (unsafe(point) && !keptLineEnd) {
            if (as == Printable::json) {
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(point));
                out += code;
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(bytes[i + k]));
                    out += code;
                }
            }
        } else if ((c == '\\' && as != Printable::text) || (c == '"' && as == Printable::json)) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out;
}
