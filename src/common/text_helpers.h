#pragma once
// Small rules for reading document and protocol text byte by byte. They look
// at ASCII only: units, keywords and digits are ASCII, and neither the locale
// nor a multi-byte character may change how a value reads.

#include <string>
#include <string_view>

namespace TextHelpers {

// Every "px" removed in one left-to-right pass over the text: "5px" gives
// "5", "1ppxx0" gives "1px0" (the "px" that the removal joins stays), so a
// length written with a doubled unit does not read as a number.
std::string withoutPx(std::string_view text);

} // namespace TextHelpers
