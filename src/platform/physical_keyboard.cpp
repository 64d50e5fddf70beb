/*
 * Scans an input device listing line by line and reports whether one single device looks like a
 * typing keyboard. The handler, event and key lines of a block fill three values, which are judged
 * together when an empty line or the end of the text closes the block. The scan stops at the first
 * match.
 */
#include "platform/physical_keyboard.h"

#include <cstdint>
#include <string>

namespace {

constexpr std::uint64_t kEvKey = 1u << 1;
// KEY_ESC (1) to KEY_S (31): the keys of a keyboard's top rows.
constexpr std::uint64_t kTypingKeys = 0xFFFFFFFEu;

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The hexadecimal bitmask after "B: EV=", 0 when it is not one.
std::uint64_t eventBits(std::string_view value)
{
    std::uint64_t bits = 0;
    int digits = 0;
    for (const char c : value) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // More than 16 digits would push bits out of the 64-bit value, so the result becomes 0; a
        // non-hexadecimal character merely ends the number.
        if (++digits > 16)
            return 0;
        bits = bits << 4 | std::uint64_t(digit);
    }
    return bits;
}

// The lowest word of a "B: KEY=" bitmask: its last hexadecimal word.
std::uint64_t lowestKeyWord(std::string_view words)
{
    while (!words.empty() && (words.back() == ' ' || words.back() == '\t'))
        words.remove_suffix(1);
    // The kernel prints the highest word first, so bits 0 to 31 are in the last one, whether words
    // are 32 or 64 bits wide.
    const std::size_t space = words.find_last_of(' ');
    return eventBits(space == std::string_view::npos ? words : words.substr(space + 1));
}

bool hasHandler(std::string_view handlers, std::string_view name)
{
    std::size_t at = 0;
    while (at < handlers.size()) {
        while (at < handlers.size() && handlers[at] == ' ')
            ++at;
        std::size_t end = handlers.find(' ', at);
        if (end == std::string_view::npos)
            end = handlers.size();
        // Whole names are compared, so "kbd0" does not count as "kbd".
        if (handlers.substr(at, end - at) == name)
            return true;
        at = end;
    }
    return false;
}

} // namespace

bool PhysicalKeyboard::listsKeyboard(std::string_view text)
{
    // Devices are blocks of lines separated by an empty line.
    bool kbd = false;
    std::uint64_t events = 0;
    std::uint64_t keys = 0;
    // Resetting here keeps one device's kbd handler from combining with the next one's keys.
    const auto deviceEnds = [&] {
        const bool keyboard = kbd && (events & kEvKey) && (keys & kTypingKeys) == kTypingKeys;
        kbd = false;
        events = 0;
        keys = 0;
        return keyboard;
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            if (deviceEnds())
                return true;
        } else if (startsWith(line, "H: Handlers=")) {
            kbd = hasHandler(line.substr(12), "kbd");
        } else if (startsWith(line, "B: EV=")) {
            events = eventBits(line.substr(6));
        } else if (startsWith(line, "B: KEY=")) {
            keys = lowestKeyWord(line.substr(7));
        }
        at = end + 1;
    }
    // The last block may lack a closing empty line.
    return deviceEnds();
}
