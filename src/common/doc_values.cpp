#include "common/doc_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "common/text_helpers.h"

namespace DocValues {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// UTF-8 forms of the non-ASCII white space characters. Each starts with a
// lead byte, so a match at either end of valid UTF-8 is always a whole
// character.
constexpr std::array<std::string_view, 20> kUnicodeSpaces = {
    "\xC2\x85",     // U+0085 next line
    "\xC2\xA0",     // U+00A0 no-break space
    "\xE1\x9A\x80", // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", // U+2000..U+200A
    "\xE2\x80\xA8", // U+2028 line separator
    "\xE2\x80\xA9", // U+2029 paragraph separator
    "\xE2\x80\xAF", // U+202F narrow no-break space
    "\xE2\x81\x9F", // U+205F medium mathematical space
    "\xE3\x80\x80", // U+3000 ideographic space
    "\xEF\xBB\xBF", // U+FEFF byte order mark
};

// Length of the white space character that `text` starts (or ends) with, 0
// when it does not.
template <bool AtEnd>
std::size_t spaceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const char edge = AtEnd ? text.back() : text.front();
    if (TextHelpers::isAsciiSpace(edge))
        return 1;
    // Every other space is a multi-byte UTF-8 sequence: no ASCII byte starts
    // or ends one.
    if (static_cast<unsigned char>(edge) < 0x80)
        return 0;
    auto matches = [&](std::string_view space) {
        return AtEnd ? text.ends_with(space) : text.starts_with(space);
    };
    for (std::string_view space : kUnicodeSpaces)
        if (matches(space))
            return space.size();
    return 0;
}

// The decimal exponent of the leading non-zero digit of a validated decimal
// number (`integral` and `fraction` are its digit runs, `exponent` the digits
// after "e" with their sign). Used only to tell overflow from underflow, so
// the exponent saturates far beyond the range of a double.
long long leadingMagnitude(std::string_view integral, std::string_view fraction,
                           std::string_view exponent)
{
    long long magnitude = 0;
    if (auto pos = integral.find_first_not_of('0'); pos != std::string_view::npos) {
        magnitude = static_cast<long long>(integral.size() - pos) - 1;
    } else if (auto fpos = fraction.find_first_not_of('0'); fpos != std::string_view::npos) {
        magnitude = -static_cast<long long>(fpos) - 1;
    } else {
        return std::numeric_limits<long long>::min(); // all zeros
    }
    bool negative = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        negative = exponent.front() == '-';
        exponent.remove_prefix(1);
    }
    constexpr long long kCap = 1'000'000'000;
    long long value = 0;
    for (char c : exponent)
        value = std::min(kCap, value * 10 + (c - '0'));
    return magnitude + (negative ? -value : value);
}

} // namespace

std::string ecmaNumberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (value == 0)
        return "0"; // both zeros
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";

    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // The shortest digits that read back as the same double, closest to it
    // when several qualify: the digits ECMAScript chooses too. They come as
    // "d.ddde+XX" and are laid out again by ECMAScript's rules below.
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t ePos = scientific.find('e');
    std::string digits(1, scientific.front());
    if (ePos > 1)
        digits += scientific.substr(2, ePos - 2);
    std::string_view exponentText = scientific.substr(ePos + 1);
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // value = 0.digits * 10^n
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits.front();
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string asText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double real = value.get<double>();
        if (real == 0 && std::signbit(real))
            return "-0.0"; // keeps the sign, so the text reads back as the same real
        std::string text = ecmaNumberText(real);
        // A whole value written without exponent keeps ".0" so that it still
        // looks like a real (1.0 stays "1.0"); "1e+21", "NaN" and the
        // infinities stay as they are.
        if (std::isfinite(real) && text.find_first_of(".e") == std::string::npos)
            text += ".0";
        return text;
    }
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
        return "null";
    default:
        // Maps, lists and anything else: compact JSON, written without
        // recursion (a value may nest as deep as the loader allows). Bad
        // UTF-8 inside must not throw, so it is replaced.
        return JsonText::dump(value);
    }
}

std::string trimmed(std::string_view text)
{
    while (const std::size_t length = spaceLength<false>(text))
        text.remove_prefix(length);
    while (const std::size_t length = spaceLength<true>(text))
        text.remove_suffix(length);
    return std::string(text);
}

std::optional<double> readReal(std::string_view text)
{
    const std::string owned = trimmed(text);
    std::string_view s = owned;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();

    // The grammar is checked here; std::from_chars alone would also take
    // "inf", "nan" and stop early on "1e" or "0x10".
    std::size_t i = 0;
    auto digitRun = [&] {
        const std::size_t start = i;
        while (i < s.size() && isAsciiDigit(s[i]))
            ++i;
        return s.substr(start, i - start);
    };
    const std::string_view integral = digitRun();
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digitRun();
    }
    if (integral.empty() && fraction.empty())
        return std::nullopt;
    std::string_view exponent;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        const std::size_t start = ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digitRun().empty())
            return std::nullopt;
        exponent = s.substr(start, i - start);
    }
    if (i != s.size())
        return std::nullopt;

    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Like strtod: too large reads as infinity, too small as zero.
        const bool overflow = leadingMagnitude(integral, fraction, exponent) >= 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> readInt(std::string_view text)
{
    const std::string owned = trimmed(text);
    std::string_view s = owned;
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    // from_chars takes a leading "-" (needed for the lowest value) but no "+".
    if (s.front() == '+')
        s.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

const Json* member(const Json& map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

Json* member(Json& map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::optional<std::string> memberText(const Json& map, std::string_view key)
{
    const Json* value = member(map, key);
    if (!value)
        return std::nullopt;
    return asText(*value);
}

std::string textOr(const Json& map, std::string_view key, std::string_view fallback)
{
    const Json* value = member(map, key);
    if (!value || value->is_null())
        return std::string(fallback);
    return asText(*value);
}

double numberOr(const Json& map, std::string_view key, double fallback)
{
    const Json* value = member(map, key);
    if (!value || !value->is_number())
        return fallback;
    return value->get<double>();
}

bool isFlag(const Json* value)
{
    return value && value->is_boolean() && value->get<bool>();
}

bool attributeOn(const Json& attributes, std::string_view key)
{
    return memberText(attributes, key) != "0";
}

Json* findElement(Json& elements, const std::function<bool(Json& element)>& matches)
{
    if (!elements.is_array())
        return nullptr;
    // Pointers into lists stay valid: only maps change under `matches`, and
    // a list's items do not move when a map inside them grows.
    std::vector<Json*> pending;
    auto pushReversed = [&pending](Json& list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->is_object())
                pending.push_back(&*it);
    };
    pushReversed(elements);
    while (!pending.empty()) {
        Json& element = *pending.back();
        pending.pop_back();
        if (matches(element))
            return &element;
        if (Json* children = member(element, "children"); children && children->is_array())
            pushReversed(*children);
    }
    return nullptr;
}

void forEachElement(Json& elements, const std::function<void(Json& element)>& visit)
{
    findElement(elements, [&visit](Json& element) {
        visit(element);
        return false;
    });
}

Json jsonCopy(const Json& value)
{
    // A value is copied as its scalar, or as an empty container that the
    // loop then fills member by member; containers are reserved up front so
    // that pointers to their members stay valid while the stack holds them.
    const auto shallow = [](const Json& from) -> Json {
        switch (from.type()) {
        case Json::value_t::object:
            return Json::object();
        case Json::value_t::array: {
            Json list = Json::array();
            list.get_ref<Json::array_t&>().reserve(from.size());
            return list;
        }
        case Json::value_t::number_float:
            return std::isfinite(from.get<double>()) ? from : Json();
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return Json();
        default:
            return from;
        }
    };
    struct Pending {
        const Json* from;
        Json* to;
    };
    Json root = shallow(value);
    std::vector<Pending> stack;
    if (value.is_structured())
        stack.push_back({&value, &root});
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        if (next.from->is_object()) {
            auto& map = next.to->get_ref<Json::object_t&>();
            // ordered_map is a vector of pairs: reserving keeps members in place.
            map.reserve(next.from->size());
            for (const auto& [key, member] : next.from->items()) {
                map.emplace_back(key, shallow(member));
                if (member.is_structured())
                    stack.push_back({&member, &map.back().second});
            }
        } else {
            auto& list = next.to->get_ref<Json::array_t&>();
            for (const Json& member : *next.from) {
                list.push_back(shallow(member));
                if (member.is_structured())
                    stack.push_back({&member, &list.back()});
            }
        }
    }
    return root;
}

} // namespace DocValues
