// Where a value of a parsed JSON document stands in its text, for messages that name the line
// and column of a value refused after parsing.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// The byte offset in `text` at which `value`, a part of `doc`, begins (with `atKey`, at which
// the key it stands under begins); npos when `value` is not part of `doc` or has no key. `doc`
// must be what the JSON parser made of `text`. Any thread.
std::size_t placeInText(const std::string& text, const nlohmann::json& doc, const nlohmann::json& value, bool atKey);
