/*
 * Turns the JSON style map of one element state into the typed values a view is drawn with:
 * geometry, colours, border, text, font, image, icon and stream settings. The constructor replaces
 * anything that is not an object with an empty one, so the getters can look keys up without
 * checking the map's type. The getters keep no cache and read the map again on each call.
 * toDecoration and toTextStyle combine them into bundles for the box and the text, and
 * placeParagraph then puts a measured paragraph inside a text box.
 */
#include "emulator/scene/element_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/text_helpers.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/document/state_helpers.h"

namespace {

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// ---------------------------------------------------------------------------
// ElementStyle

ElementStyle::ElementStyle(Json styleMap, std::optional<QString> projectFolder)
    : _style(styleMap.is_object() ? std::move(styleMap) : Json::object())
    , _projectFolder(std::move(projectFolder))
{
}

// A null result means the key is absent. Getters either handle that themselves or hand the pointer
// on together with a fallback.
const Json* ElementStyle::_value(std::string_view key) const
{
    return DocValues::member(_style, key);
}

std::optional<QColor> ElementStyle::_color(const Json* value)
{
    return StyleColors::fromValue(value);
}

// The second argument is the fallback: 0 for a position, but 100 for a side, so an element without
// a size still has a box.
double ElementStyle::left() const { return StateHelpers::parsePx(_value("left"), 0); }
double ElementStyle::top() const { return StateHelpers::parsePx(_value("top"), 0); }
double ElementStyle::width() const { return StateHelpers::parsePx(_value("width"), 100); }
double ElementStyle::height() const { return StateHelpers::parsePx(_value("height"), 100); }

// The value is read through its text form, so 0.5 and "0.5" take the same path. Out-of-range
// numbers are cut back: 1.5 gives 1 and -0.2 gives 0.
double ElementStyle::opacity() const
{
    const Json* value = _value("opacity");
    if (!value)
        return 1;
    const std::optional<double> read = DocValues::readReal(DocValues::asText(*value));
    // NaN has to be caught before the clamp, which would return it unchanged.
    if (!read || std::isnan(*read))
        return 1;
    return std::clamp(*read, 0.0, 1.0);
}

std::optional<QColor> ElementStyle::backgroundColor() const { return _color(_value("background-color")); }
double ElementStyle::borderWidth() const { return StateHelpers::parsePx(_value("border-width"), 0); }
std::optional<QColor> ElementStyle::borderColor() const { return _color(_value("border-color")); }
double ElementStyle::borderRadius() const { return StateHelpers::parsePx(_value("border-radius"), 0); }

QString ElementStyle::borderStyle() const
{
    return qText(DocValues::textOr(_style, "border-style", "solid"));
}

// An empty string still counts as a text; only a missing or null value gives no text.
std::optional<QString> ElementStyle::text() const
{
    const Json* value = _value("text");
    // A null text is a missing one, not the word "null".
    if (!value || value->is_null())
        return std::nullopt;
    return qText(DocValues::asText(*value));
}

QColor ElementStyle::textColor() const
{
    return _color(_value("text-color")).value_or(QColor(Qt::black));
}

QString ElementStyle::fontFamily() const
{
    const std::string family = DocValues::trimmed(DocValues::textOr(_style, "font-family", ""));
    return family.empty() ? QStringLiteral("Arial") : qText(family);
}

double ElementStyle::fontSize() const { return StateHelpers::styleFontLogicalPx(_style); }
double ElementStyle::textOffsetX() const { return StateHelpers::parsePx(_value("text-x"), 0); }
double ElementStyle::textOffsetY() const { return StateHelpers::parsePx(_value("text-y"), 0); }

// The offsets move the box without shrinking it: with "text-x" 10 and a width of 100 it spans 10
// to 110.
QRectF ElementStyle::textBox() const
{
    return QRectF(textOffsetX(), textOffsetY(), width(), height());
}

std::optional<std::string> ElementStyle::_folder() const
{
    if (!_projectFolder)
        return std::nullopt;
    return _projectFolder->toStdString();
}

BoxAlignment ElementStyle::textBoxAlignment() const
{
    const Json* position = _value("text-position");
    if (!position || position->is_null())
        return TextureLayout::geometryToAlignment(std::nullopt);
    return TextureLayout::geometryToAlignment(DocValues::asText(*position));
}

LineAlign ElementStyle::textLineAlignment() const
{
    return TextureLayout::textAlignFromStyles(_style);
}

std::optional<QString> ElementStyle::imagePath() const
{
    const std::optional<std::string> path = TextureLayout::resolvePath(_value("image"), _folder());
    if (!path)
        return std::nullopt;
    return qText(*path);
}

// The fill gives way only when an image path resolves and the mode is blank or one of the two
// listed. With any other mode the background colour stays.
bool ElementStyle::omitElementBackground() const
{
    if (!imagePath())
        return false;
    const std::string mode = DocValues::trimmed(DocValues::textOr(_style, "image-size", ""));
    return mode.empty() || mode == "stretch" || mode == "proportional";
}

std::optional<QString> ElementStyle::iconValue() const
{
    const std::optional<std::string> icon = IconSymbol::rawValue(_style);
    if (!icon)
        return std::nullopt;
    return qText(*icon);
}

std::optional<QString> ElementStyle::iconPath() const
{
    const std::optional<std::string> path = IconSymbol::imagePath(_style, _folder());
    if (!path)
        return std::nullopt;
    return qText(*path);
}

std::optional<QString> ElementStyle::iconGlyph() const
{
    return IconSymbol::glyph(_style, _folder());
}

// Absent and blank addresses both come back as an empty string, so callers test for emptiness.
QString ElementStyle::streamUrl() const
{
    return qText(DocValues::trimmed(DocValues::textOr(_style, "stream-url", "")));
}

BoxDecoration ElementStyle::toDecoration() const
{
    BoxDecoration decoration;
    const double lineWidth = borderWidth();
    // A border needs both a positive width and a readable colour; with either missing,
    // decoration.border is left untouched.
    if (lineWidth > 0) {
        if (const std::optional<QColor> color = borderColor())
            decoration.border = BoxBorder{lineWidth, *color};
    }
    if (!omitElementBackground())
        decoration.fill = backgroundColor();
    decoration.radius = borderRadius();
    return decoration;
}

namespace {

// Expects trimmed, lower-case text, as loweredMember returns it. Names are tried first, then
// numbers by range from the top down: 650 gives DemiBold, 550 Medium and 100 Light.
std::optional<QFont::Weight> fontWeight(const std::string& text)
{
    if (text == "bold" || text == "700")
        return QFont::Bold;
    if (text == "600" || text == "semibold")
        return QFont::DemiBold;
    if (text == "500" || text == "medium")
        return QFont::Medium;
    if (text == "300" || text == "light")
        return QFont::Light;
    const std::optional<std::int64_t> number = DocValues::readInt(text);
    if (!number)
        return std::nullopt;
    if (*number >= 700)
        return QFont::Bold;
    if (*number >= 600)
        return QFont::DemiBold;
    if (*number >= 500)
        return QFont::Medium;
    if (*number <= 300)
        return QFont::Light;
    // Numbers from 301 to 499, such as 400, leave the weight unset.
    return std::nullopt;
}

std::string loweredMember(const Json& style, std::string_view key)
{
    // ASCII only: style keywords and digits are ASCII, and the locale must
    // not change how a document reads.
    return TextHelpers::asciiLower(DocValues::trimmed(DocValues::textOr(style, key, "")));
}

} // namespace

TextStyle ElementStyle::toTextStyle() const
{
    TextStyle style;
    style.color = textColor();
    style.family = fontFamily();
    style.size = fontSize();
    style.weight = fontWeight(loweredMember(_style, "font-weight"));

    const std::string slant = loweredMember(_style, "font-style");
    // Any other non-empty text sets the normal slant explicitly, while an absent one leaves the
    // field at its default.
    if (!slant.empty())
        style.slant = contains(slant, "italic") ? QFont::StyleItalic : QFont::StyleNormal;

    const std::string decoration = loweredMember(_style, "text-decoration");
    if (decoration != "none") {
        // Searching for substrings lets one value set both lines, as "underline line-through"
        // does.
        style.underline = contains(decoration, "underline");
        style.lineThrough = contains(decoration, "line-through") || contains(decoration, "strikethrough");
    }

    // A non-finite height would break text layout; it reads as unset.
    const double lineHeight = StateHelpers::parsePx(_value("line-height"), 0);
    // Stored as a multiple of the font size: 30 at size 20 becomes 1.5. The size check avoids a
    // division by zero.
    if (lineHeight > 0 && std::isfinite(lineHeight))
        style.lineHeight = style.size > 0 ? lineHeight / style.size : lineHeight;
    return style;
}

// ---------------------------------------------------------------------------
// ElementText

namespace {

// Negative align means start, 0 centre, positive end. For a box starting at 10 with length 100 and
// content of 40, that gives 10, 40 and 70.
double placeAlong(double boxStart, double boxLength, double length, int align)
{
    // Content that fills or exceeds the box starts at its beginning whatever the alignment, so the
    // excess runs past the end. The negated comparison sends NaN lengths here too.
    if (!(length < boxLength) || align < 0)
        return boxStart;
    if (align > 0)
        return boxStart + boxLength - length;
    return boxStart + (boxLength - length) / 2;
}

} // namespace

// Each axis is placed on its own and the paragraph keeps its measured size, so the result may
// reach beyond textBox.
QRectF ElementText::placeParagraph(const QRectF& textBox, QSizeF paragraph, BoxAlignment alignment)
{
    const double x = placeAlong(textBox.left(), textBox.width(), paragraph.width(), alignment.x);
    const double y = placeAlong(textBox.top(), textBox.height(), paragraph.height(), alignment.y);
    return QRectF(x, y, paragraph.width(), paragraph.height());
}
