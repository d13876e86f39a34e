// Finding where a value of a parsed JSON document stands in the document's text.
#include "cli/jsonPlace.h"

namespace {

using Json = nlohmann::json;

// Where a value of a parsed document begins in its text: the text and the document are walked
// together, the document's objects looked up by the keys as the text spells them. The text is
// JSON that the parser took in whole, so the walk needs no checks of its own beyond staying
// inside the text.
class PlaceFinder {
public:
    PlaceFinder(const std::string& text, const Json& wanted, bool atKey) : text(text), wanted(wanted), atKey(atKey) {}

    // The byte offset of the wanted value (or of its key), or npos when it is not in `doc`.
    std::size_t find(const Json& doc) {
        if (text.starts_with("\xEF\xBB\xBF")) at = 3; // the byte order mark the parser skips
        walk(doc, std::string::npos);
        return found;
    }

private:
    const std::string& text;
    const Json& wanted;
    const bool atKey;
    std::size_t at = 0;
    std::size_t found = std::string::npos;

    bool inside() const { return at < text.size(); }
    bool atSpace() const {
        return inside() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r');
    }
    void skipSpace() {
        while (atSpace()) ++at;
    }
    void skipString() {
        for (++at; inside() && text[at] != '"'; ++at)
            if (text[at] == '\\') ++at;
        ++at;
    }
    // `keyAt`: where the key of this value begins, npos for an array's element or the document.
    void walk(const Json& node, std::size_t keyAt) {
        skipSpace();
        if (&node == &wanted) found = atKey ? keyAt : at;
        if (found != std::string::npos || !inside()) return;
        if (node.is_object() && text[at] == '{') {
            for (++at, skipSpace(); inside() && text[at] != '}' && found == std::string::npos; skipSpace()) {
                const std::size_t keyStart = at;
                skipString();
                if (!inside()) return;
                const auto member = node.find(Json::parse(text.substr(keyStart, at - keyStart)).get<std::string>());
                if (member == node.end()) return;
                skipSpace();
                ++at; // the colon
                walk(*member, keyStart);
                skipSpace();
                if (inside() && text[at] == ',') ++at;
            }
            ++at;
        } else if (node.is_array() && text[at] == '[') {
            ++at;
            for (std::size_t i = 0; i < node.size() && found == std::string::npos; ++i) {
                walk(node[i], std::string::npos);
                skipSpace();
                if (inside() && text[at] == ',') ++at;
            }
            skipSpace();
            ++at;
        } else if (text[at] == '"') {
            skipString();
        } else {
            while (inside() && !atSpace() && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
        }
    }
};

} // namespace

std::size_t placeInText(const std::string& text, const Json& doc, const Json& value, bool atKey) {
    try {
        return PlaceFinder(text, value, atKey).find(doc);
    } catch (const Json::exception&) {
        return std::string::npos; // a key the walk took apart wrongly: no place rather than a wrong one
    }
}
