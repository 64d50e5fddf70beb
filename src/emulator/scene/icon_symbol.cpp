/*
 * Turns the icon entries of a style map into what drawing needs: the path of an existing picture,
 * or a glyph string with its colour, size and family. Picture and glyph readers both start from
 * the same trimmed value and the same file lookup, so a value that names a file is never also read
 * as a glyph. For a glyph, the text style feeds the measuring step, whose size is rounded to whole
 * pixels and then fitted into the placement rectangle. No state is kept between calls.
 */
#include "emulator/scene/icon_symbol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QFontMetricsF>

#include "common/text_helpers.h"
#include "emulator/scene/element_widgets.h"
#include "emulator/document/state_helpers.h"
#include "emulator/scene/texture_layout.h"

namespace {

constexpr double kDefaultIconSize = 24;
// Caps both the font's pixel size and each side of the natural size, which also keeps the
// conversions to int in range.
constexpr int kMaxGlyphSide = 4096;
// Anything above this is out of the Unicode range; parsing stops growing the
// number there, so any count of digits is safe.
constexpr std::uint32_t kBeyondUnicode = 0x110000;

bool isHexText(std::string_view text)
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return TextHelpers::hexDigitValue(c) >= 0; });
}

bool isDecimalText(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number written in `text` in base `base` (digits already checked),
// saturated just above the Unicode range.
std::uint32_t codePointNumber(std::string_view text, std::uint32_t base)
{
    std::uint32_t value = 0;
    for (char c : text) {
        // The value is below 0x110000 before each step, so even times 16 plus 15 it fits in 32
        // bits. "2605" in base 16 grows 0x2, 0x26, 0x260, 0x2605.
        value = value * base + static_cast<std::uint32_t>(TextHelpers::hexDigitValue(c));
        if (value >= kBeyondUnicode)
            return kBeyondUnicode;
    }
    return value;
}

// A glyph for a Unicode scalar value; none for 0, surrogates and numbers
// beyond 10FFFF, which name no character.
std::optional<QString> glyphFor(std::uint32_t codePoint)
{
    if (codePoint == 0 || codePoint >= kBeyondUnicode || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    const char32_t c = codePoint;
    // A code point above FFFF takes two UTF-16 units, so one glyph can be a string of length 2.
    return QString::fromUcs4(&c, 1);
}

std::optional<QString> hexGlyph(std::string_view digits)
{
    if (!isHexText(digits))
        return std::nullopt;
    return glyphFor(codePointNumber(digits, 16));
}

// "&#x" hex digits or "&#" decimal digits, then an optional ";"; the "x" in
// either case.
std::optional<QString> characterReference(std::string_view text)
{
    if (!text.starts_with("&#"))
        return std::nullopt;
    std::string_view rest = text.substr(2);
    // Only one ";" is taken off: "&#9733;" leaves "9733", which is U+2605, while "&#9733;;" fails
    // the digit check and is drawn as written.
    if (rest.ends_with(';'))
        rest.remove_suffix(1);
    if (rest.starts_with('x') || rest.starts_with('X'))
        return hexGlyph(rest.substr(1));
    if (!isDecimalText(rest))
        return std::nullopt;
    return glyphFor(codePointNumber(rest, 10));
}

} // namespace

QFont IconTextStyle::font() const
{
    QFont out;
    if (family)
        out.setFamilies({*family});
    // NaN would pass through the clamp unchanged and has no whole-number value to round to, so it
    // is replaced first.
    const double size = std::isfinite(fontSize) ? fontSize : kDefaultIconSize;
    out.setPixelSize(static_cast<int>(std::lround(std::clamp(size, 1.0, double(kMaxGlyphSide)))));
    return out;
}

std::optional<QColor> IconSymbol::_parseColor(const Json* value)
{
    // The icon colour reads like every element colour.
    return StyleColors::fromValue(value, StyleColors::Grammar::Element);
}

std::optional<std::string> IconSymbol::rawValue(const Json& style)
{
    // Null is no icon, not the word "null".
    std::string text = DocValues::trimmed(DocValues::textOr(style, "icon", ""));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> IconSymbol::imagePath(const Json& style, const std::optional<std::string>& projectFolder)
{
    const std::optional<std::string> value = rawValue(style);
    if (!value)
        return std::nullopt;
    return TextureLayout::resolvePathText(*value, projectFolder);
}

std::optional<QString> IconSymbol::glyph(const Json& style, const std::optional<std::string>& projectFolder)
{
    const std::optional<std::string> value = rawValue(style);
    // The picture wins: if the project folder holds a file named "e8b6", that value gives no
    // glyph, although it would parse as one.
    if (!value || TextureLayout::resolvePathText(*value, projectFolder))
        return std::nullopt;
    return parseGlyph(*value);
}

std::optional<QString> IconSymbol::parseGlyph(std::string_view textIn)
{
    const std::string text = DocValues::trimmed(textIn);
    if (text.empty())
        return std::nullopt;
    const std::string_view t = text;

    // The notations are tried from the most specific to the bare digits. One that names no
    // character falls through, so "&#0;" ends up at the last line as its own text.
    if (std::optional<QString> g = characterReference(t))
        return g;
    if (t.size() > 2 && t.starts_with("\\u")) {
        std::string digits;
        for (char c : t.substr(2))
            if (c != ';')
                digits.push_back(c);
        if (std::optional<QString> g = hexGlyph(digits))
            return g;
    }
    if (t.size() > 2 && t.starts_with("\\x")) {
        if (std::optional<QString> g = hexGlyph(t.substr(2)))
            return g;
    }
    // A single character stays itself: "a" is the letter, but "ab" is U+00AB. Words made only of
    // hex letters are read as numbers too.
    std::string_view digits = t;
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    // Two to six hex digits, optionally after "0x", name a code point.
    if (digits.size() >= 2 && digits.size() <= 6 && isHexText(digits)) {
        if (std::optional<QString> g = hexGlyph(digits))
            return g;
    }
    // The whole trimmed text is returned, prefix included: "0x00" names no character and is drawn
    // as "0x00".
    return QString::fromStdString(text);
}

QColor IconSymbol::color(const Json& style)
{
    // A colour that cannot be read counts as missing, so "icon-color" of "red" moves on to
    // "text-color". A fully transparent colour is still a colour and ends the search.
    for (const char* key : {"icon-color", "text-color"})
        if (std::optional<QColor> c = _parseColor(DocValues::member(style, key)))
            return *c;
    return QColor(Qt::black);
}

double IconSymbol::fontSize(const Json& style)
{
    const double iconSize = StateHelpers::parsePx(DocValues::member(style, "icon-font-size"), 0);
    if (std::isfinite(iconSize) && iconSize > 0)
        return iconSize;
    // The text is checked first so that an absent or blank "font-size" leads to the icon default
    // below.
    if (!DocValues::trimmed(DocValues::textOr(style, "font-size", "")).empty())
        return StateHelpers::styleFontLogicalPx(style);
    return kDefaultIconSize;
}

std::optional<QString> IconSymbol::fontFamily(const Json& style, const FamilyResolver& resolve)
{
    for (const char* key : {"icon-font-family", "icon-family", "font-family"}) {
        const std::string name = DocValues::trimmed(DocValues::textOr(style, key, ""));
        if (name.empty())
            continue;
        // The first non-blank name is final: when the resolver knows no family for it, the later
        // keys are not tried.
        if (resolve)
            return resolve(name);
        return QString::fromStdString(name);
    }
    return std::nullopt;
}

IconTextStyle IconSymbol::textStyle(const Json& style, const FamilyResolver& resolve)
{
    // The braces fill IconTextStyle in its declared field order, so the fields and this list must
    // change together.
    return {color(style), fontSize(style), fontFamily(style, resolve)};
}

QSizeF IconSymbol::measureGlyph(const QString& glyph, const IconTextStyle& style)
{
    // Measured with the same rounded and limited font that IconTextStyle::font() gives for
    // drawing; only the fallback below uses the unrounded size.
    const QFontMetricsF metrics(style.font());
    // Flags 0: one paragraph, no wrapping; an explicit line break still
    // starts a new line as it would when drawn.
    const QSizeF laidOut = metrics.size(0, glyph);
    const double fallback =
        std::isfinite(style.fontSize) && style.fontSize > 0 ? style.fontSize : kDefaultIconSize;
    return {laidOut.width() > 0 ? laidOut.width() : fallback, laidOut.height() > 0 ? laidOut.height() : fallback};
}

QSize IconSymbol::naturalSize(const QSizeF& measured)
{
    auto side = [](double v) {
        if (!(v >= 1))  // also NaN
            return 1;
        // The limit is applied before the cast, so an infinite side becomes 4096. 24.2 becomes 25.
        return static_cast<int>(std::min(std::ceil(v), double(kMaxGlyphSide)));
    };
    return {side(measured.width()), side(measured.height())};
}

GlyphFit IconSymbol::fitGlyph(const QSize& natural, const QRectF& placement)
{
    // Written as "not greater than 0" so that a NaN side is refused too.
    if (natural.width() <= 0 || natural.height() <= 0 || !(placement.width() > 0) || !(placement.height() > 0))
        return {};
    // The tighter direction decides, and small glyphs are enlarged: 20x40 in a 100x100 placement
    // gives min(5, 2.5) = 2.5, so 50x100 with 25 free on the left and right.
    const double scale = std::min(placement.width() / natural.width(), placement.height() / natural.height());
    const QSizeF size(natural.width() * scale, natural.height() * scale);
    const QPointF topLeft(placement.x() + (placement.width() - size.width()) / 2,
                          placement.y() + (placement.height() - size.height()) / 2);
    return {scale, QRectF(topLeft, size)};
}
