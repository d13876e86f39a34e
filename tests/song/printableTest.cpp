// The one escaping of outside bytes: what passes, what is escaped and how, in each of its uses.
#include <gtest/gtest.h>

#include <string>

#include "song/printable.h"

namespace {

struct Row {
    const char* what;
    std::string bytes;
    const char* name; // as a name or path
    const char* text; // inside a composed line
    const char* json; // inside a JSON string
};

const Row rows[] = {
    {"plain", "beat.wav", "beat.wav", "beat.wav", "beat.wav"},
    {"UTF-8 letters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
    {"escape sequences", "\x1b]2;pwned\x07\x1b[2J", "\\x1b]2;pwned\\x07\\x1b[2J", "\\x1b]2;pwned\\x07\\x1b[2J",
     "\\u001b]2;pwned\\u0007\\u001b[2J"},
    {"line end and tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d", "a\nb\\x09c\\x0d", "a\\u000ab\\u0009c\\u000d"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f", "a\\u0000b\\u007f"},
    {"C1 as stray bytes",
     "\x9b"
     "31m\x9d",
     "\\x9b31m\\x9d", "\\x9b31m\\x9d", "\\u009b31m\\u009d"},
    {"C1 written as UTF-8",
     "\xc2\x9b"
     "31m\xc2\x9d\xc2\x80\xc2\x9f",
     "\\xc2\\x9b31m\\xc2\\x9d\\xc2\\x80\\xc2\\x9f", "\\xc2\\x9b31m\\xc2\\x9d\\xc2\\x80\\xc2\\x9f",
     "\\u009b31m\\u009d\\u0080\\u009f"},
    {"next to C1: U+00A0 passes", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
    {"bidi embeddings and overrides",
     "\xe2\x80\xaa\xe2\x80\xae"
     "gpj.exe",
     "\\xe2\\x80\\xaa\\xe2\\x80\\xaegpj.exe", "\\xe2\\x80\\xaa\\xe2\\x80\\xaegpj.exe", "\\u202a\\u202egpj.exe"},
    {"bidi isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9",
     "\\u2066x\\u2069"},
    {"beside the overrides: U+2029 and U+206A pass", "\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},
    {"stray and broken UTF-8", "\xff\xc3(\xe2\x82\xed\xa0\x80\xc0\xaf",
     "\\xff\\xc3(\\xe2\\x82\\xed\\xa0\\x80\\xc0\\xaf", "\\xff\\xc3(\\xe2\\x82\\xed\\xa0\\x80\\xc0\\xaf",
     "\\u00ff\\u00c3(\\u00e2\\u0082\\u00ed\\u00a0\\u0080\\u00c0\\u00af"},
    {"a sequence cut off at the end", "ok\xe2\x82", "ok\\xe2\\x82", "ok\\xe2\\x82", "ok\\u00e2\\u0082"},
    {"backslash and quote", "a\\x1b\"", "a\\\\x1b\"", "a\\x1b\"", "a\\\\x1b\\\""},
};

} // namespace

TEST(Printable, EveryUnsafeByteIsEscapedInEachUse) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(printableText(row.bytes), row.name);
        EXPECT_EQ(printableText(row.bytes, Printable::name), row.name);
        EXPECT_EQ(printableText(row.bytes, Printable::text), row.text);
        EXPECT_EQ(printableText(row.bytes, Printable::json), row.json);
    }
}

// Whatever the bytes, a name comes out as printable UTF-8 with no control byte left, and text
// escaped once more as text does not change: the guard over a whole message is idempotent.
TEST(Printable, AnyByteComesOutSafe) {
    std::string all;
    for (int a = 0; a < 256; ++a)
        for (int b : {0x80, 0x9b, 0xa0, 0xbf, 0x41}) {
            all += static_cast<char>(a);
            all += static_cast<char>(b);
        }
    const std::string name = printableText(all);
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u != 0x7f) << static_cast<int>(u);
    }
    EXPECT_EQ(printableText(name, Printable::text), name);
    EXPECT_EQ(printableText(name), printableText(name, Printable::name));
}
