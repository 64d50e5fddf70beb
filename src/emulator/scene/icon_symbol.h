#pragma once
// An element's "icon": either a picture file in the project or one character
// of an icon font (a "glyph"). These readers decide which, turn the glyph
// notations designers type ("&#xE8B6;", "\u2605", "e8b6") into the character,
// and give the colour, size and family the glyph is drawn with.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "common/doc_values.h"

// The look of an icon glyph: colour, size in design pixels and family only
// (none = the text engine's default family).
struct IconTextStyle {
    QColor color;
    double fontSize = 24;
    std::optional<QString> family;

    // The font to lay the glyph out with. Qt fonts take whole pixel sizes:
    // the size is rounded and kept within 1..4096 pixels.
    QFont font() const;
};

// Where a glyph of a given natural size is drawn inside its placement: the
// glyph's box scaled uniformly by `scale` so it fits, centred in the placement.
struct GlyphFit {
    double scale = 0;
    QRectF rect;
};

class IconSymbol {
public:
    // The family the project's font registry maps a font name to; none when
    // it knows no family for the name. Without a registry the trimmed name
    // itself is the family.
    using FamilyResolver = std::function<std::optional<QString>(const std::string& name)>;

    // "icon", trimmed; none when absent or blank.
    static std::optional<std::string> rawValue(const Json& style);

    // The icon value as an existing file (relative values resolve against
    // `projectFolder`); the icon is a picture exactly when this is present.
    static std::optional<std::string> imagePath(const Json& style,
                                                const std::optional<std::string>& projectFolder);

    // The glyph to draw: the parsed icon value when there is one and it is
    // not a picture.
    static std::optional<QString> glyph(const Json& style, const std::optional<std::string>& projectFolder);

    // A glyph notation read as its character: "&#xE8B6;" / "&#9733;" (the
    // ";" optional), "\u2605", "\x2605", or two to six hex digits with an
    // optional "0x"; anything else is drawn as written. A number that is no
    // Unicode scalar value (0, a surrogate, above 10FFFF) is not a character,
    // so the notation is drawn as written. Blank text gives no glyph.
    static std::optional<QString> parseGlyph(std::string_view text);

    // "icon-color", else "text-color"; black when neither is a colour.
    static QColor color(const Json& style);
    // "icon-font-size" when above 0, else the element font size when
    // "font-size" is given, else 24 (design pixels).
    static double fontSize(const Json& style);
    // The first non-blank of "icon-font-family", "icon-family",
    // "font-family", passed through `resolve`.
    static std::optional<QString> fontFamily(const Json& style, const FamilyResolver& resolve = {});
    static IconTextStyle textStyle(const Json& style, const FamilyResolver& resolve = {});

    // The glyph laid out as one left-to-right paragraph without a width
    // limit; a side that comes out as 0 takes the style's font size instead.
    // Needs a QGuiApplication (fonts).
    static QSizeF measureGlyph(const QString& glyph, const IconTextStyle& style);

    // The measured size as the natural size of the glyph texture: each side
    // rounded up to whole pixels and kept within 1..4096.
    static QSize naturalSize(const QSizeF& measured);

    // The glyph of natural size `natural`, scaled uniformly to fit
    // `placement` and centred in it. Scale 0 (draw nothing) when either has
    // no area.
    static GlyphFit fitGlyph(const QSize& natural, const QRectF& placement);

    // The icon colour grammar: "rgba(r, g, b[, a])" or "#" with hex digits
    // (six digits are opaque, eight carry the opacity first, any other count
    // is read as the same 32-bit number). Colour names, "rgb(...)", blank
    // text, "transparent" and non-hex "#" values give no colour.
    static std::optional<QColor> _parseColor(const Json* value);
};
