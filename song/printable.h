// Bytes from outside (a song's names, file names, paths, a library's or a parser's text) made
// fit for a terminal line or a JSON string. Every message and report of the programs shows
// such bytes through this one escaping, so that no name can move the cursor, retitle or clear
// the terminal, or turn the text around it backwards.
#pragma once

#include <string>

enum class Printable {
    name, // one name or path: a backslash doubles, so that every escape is unambiguous
    text, // a line or report already made of escaped names and the program's own words:
          // backslashes and line ends stand as they are, anything else unsafe is escaped
    json, // the inside of a JSON string: valid characters exact (\uNNNN), stray bytes as
          // \u00NN (the byte as Latin-1)
};

// Valid UTF-8 passes; C0 controls, DEL, C1 controls (as stray bytes and written as UTF-8),
// the bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and every
// byte that starts no valid UTF-8 sequence become \xNN, each byte on its own (in JSON, \uNNNN).
// Any thread.
std::string printableText(const std::string& bytes, Printable as = Printable::name);
