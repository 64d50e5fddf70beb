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

// ' ', '\t', '\n', '\v', '\f' and '\r'.
constexpr bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// 'A'..'Z' become 'a'..'z'; every other byte stays as it is.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Lowers the text in place (pass a temporary to avoid a copy).
std::string asciiLower(std::string text);

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace TextHelpers
