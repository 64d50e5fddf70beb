#include "emulator/canvas/element_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include "emulator/scene/draw_bounds.h"
#include "services/shell/project_fonts.h"

namespace {

using DrawBounds::bounded;
using DrawBounds::boundedSize;
using DrawBounds::hasArea;
using DrawBounds::kMaxCoord;
// Qt fonts take whole pixel sizes; the same bounds as icon glyphs.
constexpr int kMaxFontPx = 4096;
constexpr double kDefaultFontPx = 14;
// A line taller than this is no longer a line height but a hostile value.
constexpr double kMaxLineHeightPx = 1e5;

void drawPicture(QPainter& painter, const QImage& picture, const QRectF& target)
{
    QRectF visibleTarget;
    QRectF visibleSource;
    if (!ElementPainter::visiblePart(target, QSizeF(picture.size()), visibleTarget, visibleSource))
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(visibleTarget, picture, visibleSource);
    painter.restore();
}

int fontPixelSize(double size)
{
    if (std::isnan(size))
        return static_cast<int>(kDefaultFontPx);
    return static_cast<int>(std::lround(std::clamp(size, 1.0, double(kMaxFontPx))));
}

// The caller's resolver, or the font registry's when it gives none.
const ElementPainter::FamilyResolver& orRegistry(const ElementPainter::FamilyResolver& resolve)
{
    static const ElementPainter::FamilyResolver registry = [](const std::string& name) {
        return ProjectFonts::drawingFamily(QString::fromStdString(name));
    };
    return resolve ? resolve : registry;
}

QFont textFont(const TextStyle& style, const ElementPainter::FamilyResolver& resolve)
{
    QFont font;
    QString family = style.family.trimmed();
    if (const std::optional<QString> resolved = orRegistry(resolve)(family.toStdString()))
        family = *resolved;
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setPixelSize(fontPixelSize(style.size));
    if (style.weight)
        font.setWeight(*style.weight);
    if (style.slant)
        font.setStyle(*style.slant);
    font.setUnderline(style.underline);
    font.setStrikeOut(style.lineThrough);
    return font;
}

// Line breaks as the text engine knows them inside one paragraph.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// How far a line of `lineWidth` is moved right inside a block of
// `blockWidth` for its alignment. Justified lines are spread by the text
// engine itself and start at the block's left edge.
double lineShift(LineAlign align, bool rightToLeft, double blockWidth, double lineWidth)
{
    const double room = blockWidth - lineWidth;
    switch (align) {
    case LineAlign::Left:
    case LineAlign::Justify:
        return 0;
    case LineAlign::Right:
        return room;
    case LineAlign::Center:
        return room / 2;
    case LineAlign::End:
        return rightToLeft ? 0 : room;
    }
    return 0;
}

} // namespace

namespace ElementPainter {

bool visiblePart(const QRectF& target, QSizeF source, QRectF& visibleTarget, QRectF& visibleSource)
{
    const QRectF range(-kMaxCoord, -kMaxCoord, 2 * kMaxCoord, 2 * kMaxCoord);
    visibleTarget = target.intersected(range);
    if (!hasArea(visibleTarget))
        return false;
    const double sx = source.width() / target.width();
    const double sy = source.height() / target.height();
    visibleSource = QRectF((visibleTarget.left() - target.left()) * sx, (visibleTarget.top() - target.top()) * sy,
                           visibleTarget.width() * sx, visibleTarget.height() * sy);
    return hasArea(visibleSource);
}

QRectF placeTexture(const QImage& picture, std::string_view kind, const Json& style, QSizeF box)
{
    if (picture.isNull())
        return {};
    const QSizeF size = boundedSize(box);
    return TextureLayout::computePlacement(picture.width(), picture.height(), kind, style, size.width(),
                                           size.height());
}

bool drawsOnlyPictures(const ElementStyle& style, std::string_view kind, const BoxDecoration& decoration,
                       const QImage* iconImage, const std::optional<QString>& glyph)
{
    if (kind == "slider" || kind == "stream" || kind == "scrolling")
        return false;
    // A fill nobody can see paints no pixel either.
    if (decoration.fill && decoration.fill->alpha() > 0)
        return false;
    if (decoration.border && std::isfinite(decoration.border->width) && decoration.border->width > 0)
        return false;
    if (!iconImage && glyph && !glyph->isEmpty())
        return false;
    const std::optional<QString> text = style.text();
    return !text || text->isEmpty();
}

void paintDecoration(QPainter& painter, const BoxDecoration& decoration, QSizeF box)
{
    const QSizeF size = boundedSize(box);
    if (!hasArea(size))
        return;
    const bool drawBorder = decoration.border && std::isfinite(decoration.border->width) && decoration.border->width > 0;
    if (!decoration.fill && !drawBorder)
        return;

    const double halfSide = std::min(size.width(), size.height()) / 2;
    // NaN reads as square corners; absurd radii round the box as far as it
    // can go.
    const double radius = std::isnan(decoration.radius) ? 0 : std::clamp(decoration.radius, 0.0, halfSide);
    const QRectF outer(QPointF(0, 0), size);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, radius, radius);
    if (decoration.fill)
        painter.fillPath(outerPath, *decoration.fill);

    if (drawBorder) {
        const double width = decoration.border->width;
        QPainterPath band = outerPath;
        // The band is the box less its inner part; a border as wide as half
        // the box covers all of it.
        if (width < halfSide) {
            const QRectF inner = outer.adjusted(width, width, -width, -width);
            const double innerRadius = std::max(0.0, radius - width);
            QPainterPath innerPath;
            innerPath.addRoundedRect(inner, innerRadius, innerRadius);
            band.addPath(innerPath);
            band.setFillRule(Qt::OddEvenFill);
        }
        painter.fillPath(band, decoration.border->color);
    }
    painter.restore();
}

void paintTexture(QPainter& painter, const QImage& picture, std::string_view kind, const Json& style, QSizeF box)
{
    const QRectF placed = placeTexture(picture, kind, style, box);
    if (!hasArea(placed))
        return;
    drawPicture(painter, picture, placed);
}

void paintGlyph(QPainter& painter, const QString& glyph, const Json& style, QSizeF box, const FamilyResolver& resolve)
{
    if (glyph.isEmpty())
        return;
    const IconTextStyle textStyle = IconSymbol::textStyle(style, orRegistry(resolve));
    const QSize natural = IconSymbol::naturalSize(IconSymbol::measureGlyph(glyph, textStyle));
    const QSizeF size = boundedSize(box);
    const QRectF placed =
        TextureLayout::computePlacement(natural.width(), natural.height(), "icon", style, size.width(), size.height());
    if (!hasArea(placed))
        return;
    const GlyphFit fit = IconSymbol::fitGlyph(natural, placed);
    // A glyph scaled past the drawable range would only be a few solid
    // pixels of one stroke; it is not worth a rasterizer pass that long.
    if (!(fit.scale > 0) || !hasArea(fit.rect) || fit.rect.width() > kMaxCoord || fit.rect.height() > kMaxCoord
        || std::abs(fit.rect.left()) > kMaxCoord || std::abs(fit.rect.top()) > kMaxCoord)
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(fit.rect.topLeft());
    painter.scale(fit.scale, fit.scale);
    painter.setFont(textStyle.font());
    painter.setPen(textStyle.color);
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(natural)), Qt::AlignCenter, glyph);
    painter.restore();
}

void paintText(QPainter& painter, const ElementStyle& style, QSizeF box, const FamilyResolver& resolve)
{
    const std::optional<QString> raw = style.text();
    if (!raw || raw->isEmpty())
        return;
    const QSizeF size = boundedSize(box);
    const QRectF textBox(bounded(style.textOffsetX()), bounded(style.textOffsetY()), size.width(), size.height());
    // Everything is cut off at the text box, so a box without area shows
    // nothing.
    if (!hasArea(textBox))
        return;

    const TextStyle textStyle = style.toTextStyle();
    const QFont font = textFont(textStyle, resolve);
    const LineAlign align = style.textLineAlignment();
    const QString text = withLineSeparators(*raw);

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines are aligned against the block here, not against the wrap width;
    // only justification is left to the text engine, which spreads the
    // words of a wrapped line to the wrap width.
    option.setAlignment(align == LineAlign::Justify ? Qt::AlignJustify : (Qt::AlignLeft | Qt::AlignAbsolute));
    // Design metrics keep the layout the same at every scale of the canvas.
    option.setUseDesignMetrics(true);

    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);

    const double wrapWidth = textBox.width();
    bool softWrapped = false;
    double widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, 0));
        widest = std::max(widest, line.naturalTextWidth());
        const int end = line.textStart() + line.textLength();
        if (end < text.size() && text.at(end - 1) != QChar::LineSeparator)
            softWrapped = true;
    }
    layout.endLayout();
    const int lineCount = layout.lineCount();
    if (lineCount == 0)
        return;

    // Each line sits in a slot of the line height, centred in it as text
    // lines are in a taller line box; without one, a slot is the line's own
    // height.
    std::optional<double> slotHeight;
    if (textStyle.lineHeight)
        slotHeight = std::clamp(*textStyle.lineHeight * font.pixelSize(), 0.0, kMaxLineHeightPx);
    double blockHeight = 0;
    for (int i = 0; i < lineCount; ++i)
        blockHeight += slotHeight.value_or(layout.lineAt(i).height());

    // Text that had to wrap fills the width it wrapped at; otherwise the
    // block is as wide as its widest line.
    const double blockWidth = softWrapped ? wrapWidth : std::min(widest, wrapWidth);
    const QRectF block =
        ElementText::placeParagraph(textBox, QSizeF(blockWidth, blockHeight), style.textBoxAlignment());
    const bool rightToLeft = text.isRightToLeft();

    painter.save();
    painter.setClipRect(textBox, Qt::IntersectClip);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(textStyle.color);
    double slotTop = block.top();
    for (int i = 0; i < lineCount; ++i) {
        const QTextLine line = layout.lineAt(i);
        const double slot = slotHeight.value_or(line.height());
        if (slotTop > textBox.bottom())
            break;
        if (slotTop + slot >= textBox.top()) {
            const double x = block.left() + lineShift(align, rightToLeft, blockWidth, line.naturalTextWidth());
            line.draw(&painter, QPointF(x, slotTop + (slot - line.height()) / 2));
        }
        slotTop += slot;
    }
    painter.restore();
}

void paintElement(QPainter& painter, const ElementStyle& style, std::string_view kind, QSizeF box,
                  const BoxDecoration& decoration, const QImage* image, const QImage* iconImage,
                  const std::optional<QString>& glyph, const FamilyResolver& resolve)
{
    paintDecoration(painter, decoration, box);
    // These kinds show their content through items of their own.
    if (kind == "slider" || kind == "stream" || kind == "scrolling")
        return;
    if (image)
        paintTexture(painter, *image, "image", style.styleMap(), box);
    // An icon that is a picture never falls back to its glyph, even while
    // the picture is still loading.
    if (iconImage)
        paintTexture(painter, *iconImage, "icon", style.styleMap(), box);
    else if (glyph)
        paintGlyph(painter, *glyph, style.styleMap(), box, resolve);
    paintText(painter, style, box, resolve);
}

QRectF drawingBounds(const ElementStyle& style, std::string_view kind, QSizeF box, const QImage* image,
                     const QImage* iconImage, const std::optional<QString>& glyph, const FamilyResolver& resolve)
{
    const QSizeF size = boundedSize(box);
    QRectF bounds(QPointF(0, 0), size);
    const auto include = [&bounds](const QRectF& part) {
        if (hasArea(part))
            bounds = bounds.united(part);
    };
    if (kind == "slider" || kind == "stream" || kind == "scrolling")
        return bounds;
    const Json& styles = style.styleMap();
    if (image && !image->isNull())
        include(placeTexture(*image, "image", styles, size));
    if (iconImage && !iconImage->isNull()) {
        include(placeTexture(*iconImage, "icon", styles, size));
    } else if (glyph && !glyph->isEmpty()) {
        const IconTextStyle textStyle = IconSymbol::textStyle(styles, orRegistry(resolve));
        const QSize natural = IconSymbol::naturalSize(IconSymbol::measureGlyph(*glyph, textStyle));
        const QRectF placed = TextureLayout::computePlacement(natural.width(), natural.height(), "icon", styles,
                                                              size.width(), size.height());
        const GlyphFit fit = IconSymbol::fitGlyph(natural, placed);
        // A glyph's ink may reach past its measured box (side bearings,
        // accents): a quarter of its height of room on every side.
        if (fit.scale > 0 && hasArea(fit.rect)) {
            const double room = fit.rect.height() / 4;
            include(fit.rect.adjusted(-room, -room, room, room));
        }
    }
    if (const std::optional<QString> text = style.text(); text && !text->isEmpty())
        include(QRectF(bounded(style.textOffsetX()), bounded(style.textOffsetY()), size.width(), size.height()));
    // Antialiased edges reach half a pixel past the geometry.
    return bounds.adjusted(-1, -1, 1, 1);
}

void paintPageBackground(QPainter& painter, QSizeF layer, const std::optional<QColor>& colour, const QImage* picture)
{
    const QSizeF size = boundedSize(layer);
    if (!hasArea(size))
        return;
    const QRectF whole(QPointF(0, 0), size);
    if (colour)
        painter.fillRect(whole, *colour);
    if (picture && !picture->isNull())
        drawPicture(painter, *picture, whole);
}

} // namespace ElementPainter
