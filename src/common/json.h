#pragma once
// The player's JSON: one type for every document, message and setting, the
// one safe way to add a member to a map, and the decoder for JSON text that
// comes from outside (project files, controller messages), whose nesting and
// text sizes are bounded so hostile input cannot exhaust the machine.

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QByteArray>

#include <nlohmann/json.hpp>

// Insertion order is kept, integers and reals stay apart.
using Json = nlohmann::ordered_json;

namespace JsonText {

// How the text is laid out: compact, as Json::dump() writes it, or pretty
// with two blanks per level, as Json::dump(2) and `std::setw(2) << json`,
// except that lines are indented by at most kMaxIndentLevels levels: fully
// indented, a document nested 25,000 levels deep would take more than a
// gigabyte of blanks.
enum class Layout { Compact, Pretty };
inline constexpr std::size_t kMaxIndentLevels = 64;

// Writes `value` as JSON text, byte for byte what nlohmann's dump writes with
// the same layout (UTF-8 kept, not escaped to ASCII; for the indentation see
// Layout), but with its own stack
// instead of one call per level: a document may nest 25,000 levels and must
// still be written on a thread with a small stack (1 MB on Windows). Bad
// UTF-8 in a text is replaced when `replaceBadUtf8` is set; otherwise it
// throws Json::type_error, as dump does.
void write(const Json& value, std::string& out, Layout layout = Layout::Compact, bool replaceBadUtf8 = true);
void write(const Json& value, std::ostream& out, Layout layout = Layout::Compact, bool replaceBadUtf8 = true);

// The same as a new string.
std::string dump(const Json& value, Layout layout = Layout::Compact, bool replaceBadUtf8 = true);

} // namespace JsonText

namespace JsonMaps {

// Sets the member `key` of `map` (a map, or null which becomes an empty map)
// to `value` and returns the stored value. Use this rather than
// `map[key] = value` for every write into a document: when an ordered map
// grows, std::vector copies its (key, value) pairs because their const keys
// make the move throwing, which copies whole subtrees and leaves every pointer
// into them (element records below "children") dangling. This grows the map by
// moving the values, so pointers into them stay valid; only pointers to the
// map's own members may move.
Json& setMember(Json& map, std::string_view key, Json value);

// Makes room for one more member without copying any value (see setMember).
void reserveOneMore(Json::object_t& object);

} // namespace JsonMaps

namespace JsonDecode {

struct Limits {
    int maxDepth = 25000;
    std::size_t maxStringBytes = 16u * 1024 * 1024;
    // Names what holds the texts in the message of a text over the limit
    // ("... the 16777216 bytes a project may hold in one text").
    const char* holder = "a document";
};

// Why the text could not be decoded, in words for a log or a dialog
// ("parse error at line 1, column 3: ...", "the JSON is nested deeper than
// 25000 levels").
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes UTF-8 JSON text of any kind (object, list, scalar). Objects keep
// their document order; of duplicate keys the last value wins, in the first
// one's place. Throws Error past a limit or on anything that is not JSON.
Json decode(const QByteArray& text, const Limits& limits = {});

} // namespace JsonDecode
