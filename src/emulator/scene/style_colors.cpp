/*
 * Reads style text into an optional colour. The value's text form is trimmed, and its prefix then
 * selects either the comma-separated reader or the hexadecimal one, with the grammar deciding
 * which prefixes and digit counts count. Text that cannot be read gives no colour instead of a
 * default, so the fallback is left to the caller.
 */
#include "emulator/scene/style_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_helpers.h"

namespace StyleColors {

namespace {

// Every "rgba(", "rgb(" and ")" removed, wherever they stand.
std::string withoutRgbaDelimiters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 5, "rgba(") == 0) {
            i += 5;
        } else if (text.compare(i, 4, "rgb(") == 0) {
            i += 4;
        } else if (text[i] == ')') {
            ++i;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::vector<std::string_view> splitAtCommas(std::string_view text)
{
    // Empty parts are kept, so "1,,3" has three parts and there is at least one part even for
    // empty text. The parts are views into `text`, which must outlive them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

int lowByte(std::string_view part)
{
    const std::optional<std::int64_t> value = DocValues::readInt(DocValues::trimmed(part));
    // Two's complement: -1 gives 255, 300 gives 44.
    return value ? static_cast<int>(static_cast<std::uint64_t>(*value) & 0xFFu) : 0;
}

std::optional<QColor> rgbaColor(std::string_view text)
{
    // Held in a named variable because the parts below point into it.
    const std::string stripped = withoutRgbaDelimiters(text);
    const std::vector<std::string_view> parts = splitAtCommas(stripped);
    if (parts.size() < 3)
        return std::nullopt;
    double opacity = 1;
    // Parts after the fourth are ignored.
    if (parts.size() > 3) {
        // NaN has to be kept out here, as the clamp below would let it through.
        const std::optional<double> read = DocValues::readReal(parts[3]);
        if (read && !std::isnan(*read))
            opacity = *read;
    }
    QColor color(lowByte(parts[0]), lowByte(parts[1]), lowByte(parts[2]));
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

std::optional<QColor> hexColor(std::string_view digits, Grammar grammar)
{
    std::string text;
    // Doubling comes before the count check, which would refuse three digits: "f08" becomes
    // "ff0088" and then passes as six.
    if (grammar == Grammar::Slider && digits.size() == 3) {
        for (const char c : digits)
            text.append(2, c);
    } else {
        text = digits;
    }
    if (grammar == Grammar::Slider && text.size() != 6 && text.size() != 8)
        return std::nullopt;
    if (text.size() == 6)
        text.insert(0, "FF");
    // Without this check a lone "#" would give the number 0, a transparent black, where the
    // grammar wants no colour.
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = TextHelpers::hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // Shifting out the top keeps the last eight digits, the 32 bits of
        // a colour.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // fromRgba keeps the top byte as opacity; building a QColor directly from the number would
    // make it opaque.
    return QColor::fromRgba(value);
}

} // namespace

std::optional<QColor> fromText(std::string_view raw, Grammar grammar)
{
    const std::string text = DocValues::trimmed(raw);
    if (text.empty() || text == "transparent")
        return std::nullopt;
    // The prefix "rgb" also matches "rgba(...)", so the slider grammar takes both forms.
    if (text.starts_with(grammar == Grammar::Slider ? "rgb" : "rgba"))
        return rgbaColor(text);
    if (text.starts_with('#'))
        return hexColor(std::string_view(text).substr(1), grammar);
    return std::nullopt;
}

std::optional<QColor> fromValue(const Json* value, Grammar grammar)
{
    if (!value)
        return std::nullopt;
    return fromText(DocValues::asText(*value), grammar);
}

} // namespace StyleColors
