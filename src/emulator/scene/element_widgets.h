#pragma once
// ElementStyle: the reader of one visual state's style map (geometry, opacity,
// colours, border, font and text, image, icon and stream address), and the
// plain results the element views draw from: the box decoration, the text
// style and the placement of an element's text box. Nothing here draws; the
// Qt Quick items of the canvas are built from these values.

#include <optional>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "common/doc_values.h"
#include "emulator/scene/style_colors.h"
#include "emulator/scene/texture_layout.h"

// A solid line of `width` design pixels on all four sides, inside the box.
struct BoxBorder {
    double width = 0;
    QColor color;
};

// How an element's box is filled and outlined. The rounding applies to the
// fill and the border only; the content over the box is not clipped to it.
struct BoxDecoration {
    std::optional<QColor> fill;
    std::optional<BoxBorder> border;
    double radius = 0;
};

// The look of an element's text. Absent optionals mean "the text engine's
// default".
struct TextStyle {
    QColor color = Qt::black;
    // The family as the style names it (trimmed, "Arial" by default); the
    // project font registry turns it into the family to draw with.
    QString family;
    // Design pixels.
    double size = 14;
    std::optional<QFont::Weight> weight;
    std::optional<QFont::Style> slant;
    bool underline = false;
    bool lineThrough = false;
    // Line height as a multiple of `size`: "line-height" gives pixels, so
    // 24px at size 16 is 1.5. When `size` is not greater than 0 the pixel
    // value itself is the multiple.
    std::optional<double> lineHeight;
};

class ElementStyle {
public:
    // `styleMap` is a copy of the shown state's map (anything else reads as
    // an empty map); `projectFolder` resolves relative file paths.
    explicit ElementStyle(Json styleMap, std::optional<QString> projectFolder = std::nullopt);

    const Json& styleMap() const { return _style; }
    const std::optional<QString>& projectFolder() const { return _projectFolder; }

    // Geometry in design pixels: numbers with "px" removed in one pass
    // (StateHelpers::parsePx); left and top default to 0, width and height
    // to 100.
    double left() const;
    double top() const;
    double width() const;
    double height() const;

    // "opacity" read as a real and clamped to 0..1; 1 when absent, unreadable
    // or NaN.
    double opacity() const;

    std::optional<QColor> backgroundColor() const;
    double borderWidth() const;
    std::optional<QColor> borderColor() const;
    double borderRadius() const;
    // Read for completeness; every border is drawn solid.
    QString borderStyle() const;

    // "text" as written; none when absent or null.
    std::optional<QString> text() const;
    // Black when the colour is missing, "transparent" or unreadable.
    QColor textColor() const;
    // Trimmed "font-family"; "Arial" when absent or empty.
    QString fontFamily() const;
    // "font-size" in design pixels; 14 when absent or unreadable.
    double fontSize() const;

    // Where the text block sits in its box ("text-position") and how its
    // lines line up ("text-align", else "text-position").
    BoxAlignment textBoxAlignment() const;
    LineAlign textLineAlignment() const;

    // Shift of the text box from the element's top-left corner.
    double textOffsetX() const;
    double textOffsetY() const;
    // The element's text box: the element's own size, moved by the text
    // offsets, in the element's coordinates. Text wraps at its width and is
    // cut off at its edges (not at the element's).
    QRectF textBox() const;

    // "image" resolved against the project folder (TextureLayout::resolvePath);
    // none unless the file exists. Touches the file system.
    std::optional<QString> imagePath() const;
    // The background is left out under an image that covers the box: an
    // existing image whose "image-size" (trimmed) is absent, empty, "stretch"
    // or "proportional".
    bool omitElementBackground() const;

    // "icon" trimmed; none when empty.
    std::optional<QString> iconValue() const;
    // The icon value resolved like "image"; when present the icon is a
    // picture, otherwise iconGlyph() is the character to draw.
    std::optional<QString> iconPath() const;
    std::optional<QString> iconGlyph() const;

    // Trimmed "stream-url"; empty when absent.
    QString streamUrl() const;

    BoxDecoration toDecoration() const;
    TextStyle toTextStyle() const;

    // The element colour grammar (StyleColors::Grammar::Element); also used
    // for page background colours.
    static std::optional<QColor> _color(const Json* value);

private:
    const Json* _value(std::string_view key) const;
    std::optional<std::string> _folder() const;

    Json _style;
    std::optional<QString> _projectFolder;
};

namespace ElementText {

// Where a paragraph of `paragraph` size, laid out with its lines wrapped at
// the text box width, sits in `textBox` by the alignment of "text-position"
// (ElementStyle::textBoxAlignment). A paragraph larger than the box in a
// direction starts at the box's near edge in that direction, so the start of
// the text stays visible and the overflow is cut off at the far edge. The
// returned rectangle keeps the paragraph's full size; draw the text in it and
// clip to `textBox`.
QRectF placeParagraph(const QRectF& textBox, QSizeF paragraph, BoxAlignment alignment);

} // namespace ElementText
