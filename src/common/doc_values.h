#pragma once
// Readers for values of the project document. Every place that reads a
// document value as text, as a real, as an integer or as a pixel length goes
// through these functions, so the whole player agrees on what a value means.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace DocValues {

// The text form of a value: a string stays as it is; an integer gives its
// decimal digits; any other number gives the shortest text that reads back as
// the same real (the ECMAScript number-to-text form), where a whole value keeps
// a ".0" suffix (1e3 -> "1000.0", 2.50 -> "2.5", -0.0 -> "-0.0", while
// 1e21 -> "1e+21" has none); true/false and null give
// "true", "false" and "null"; maps and lists give their compact JSON text.
std::string asText(const Json& value);

// The ECMAScript Number::toString form of a real ("1e+21", "0.1", "NaN",
// "-Infinity", "100"); no ".0" suffix is added.
std::string ecmaNumberText(double value);

// Leading and trailing white space removed (ASCII and Unicode white space).
std::string trimmed(std::string_view text);

// A text reads as a real when it is a decimal floating-point number: optional
// sign, digits with an optional fraction, an optional exponent, or NaN /
// Infinity; blanks around it are allowed.
std::optional<double> readReal(std::string_view text);

// A text reads as an integer when it is a whole decimal number with an
// optional sign that fits in 64 bits; blanks around it are allowed.
std::optional<std::int64_t> readInt(std::string_view text);

// The member `key` of `map`, or nullptr when `map` is not an object or has no
// such member. Never inserts.
const Json* member(const Json& map, std::string_view key);
Json* member(Json& map, std::string_view key);

// Every write of a member goes through JsonMaps::setMember (common/json.h).
using JsonMaps::setMember;

// The member's text form, or nullopt when the member is absent. A member that
// is present with null reads as "null".
std::optional<std::string> memberText(const Json& map, std::string_view key);

// The member's text form, or `fallback` when the member is absent or null.
std::string textOr(const Json& map, std::string_view key, std::string_view fallback);

// A document number: the member when it is a JSON number (integer or real),
// otherwise `fallback` (absent, null, strings and other types).
double numberOr(const Json& map, std::string_view key, double fallback);

// A flag is the JSON value true; a string "true" is not a flag.
bool isFlag(const Json* value);

// "Visible", "Enable", "Touch": off only when the value's text is exactly "0".
bool attributeOn(const Json& attributes, std::string_view key);

// Calls `visit` on every map of the element list `elements` and of the
// "children" lists below them, in document order: an element before its
// children, its children before its next sibling. Entries that are not maps
// are skipped; a value that is not a list counts as empty. The walk keeps its
// own stack, so any nesting depth is fine. `visit` may change the element it
// is given (its "children" list is read after the call) but must not change
// the size of any list the walk has already entered.
void forEachElement(Json& elements, const std::function<void(Json& element)>& visit);

// The first element, in the same pre-order, for which `matches` is true;
// nullptr when there is none. Stops walking at the match.
Json* findElement(Json& elements, const std::function<bool(Json& element)>& matches);

// A deep copy holding JSON values only, as writing the value out as JSON
// text and reading it back would give: numbers that are not finite become
// null, binary values become null. It keeps its own stack, so documents
// nested thousands of levels deep (which the recursive copy and the text
// writer would follow on the call stack) are copied safely.
Json jsonCopy(const Json& value);

} // namespace DocValues
