#pragma once
// The drawing of an element's own look and of a page background with
// QPainter: box decoration, image and icon textures, icon glyphs and text.
// The canvas items call these from their paint(); everything is a plain
// function of its arguments, so tests can paint into a QImage.
//
// Coordinates are the element's (or layer's) own box in design pixels with
// (0, 0) at its top-left corner; the caller has already translated and scaled
// the painter and applies the opacity. Nothing here decodes a picture or
// touches the file system: a page repaints hundreds of elements at a time, so
// callers pass the pictures they hold and the values that need a file check
// (the decoration, which depends on whether the image file exists, and the
// icon glyph) worked out when the scene was built.

#include <optional>
#include <string_view>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "common/doc_values.h"
#include "emulator/scene/element_widgets.h"
#include "emulator/scene/icon_symbol.h"

class QPainter;

namespace ElementPainter {

// The family to draw a font name with; none draws the name as written,
// trimmed. Without a resolver the font registry's is used
// (ProjectFonts::drawingFamily: built-in and project fonts, their aliases).
using FamilyResolver = IconSymbol::FamilyResolver;

// The fill and border of a box of size `box`. The border is a band of its
// width inside the box's edge, over the fill; the corners are rounded with
// the decoration's radius, kept to half the smaller side.
void paintDecoration(QPainter& painter, const BoxDecoration& decoration, QSizeF box);

// The part of `target` within the drawable range, and the matching part of
// a picture of `source` size, so a picture scaled far beyond any screen
// draws only what can be seen. False when nothing of it is drawn.
bool visiblePart(const QRectF& target, QSizeF source, QRectF& visibleTarget, QRectF& visibleSource);

// Where a picture of kind "image" or "icon" lies in `box`: the placement
// keys of `style` with the picture's size as its natural size. Empty for a
// null picture.
QRectF placeTexture(const QImage& picture, std::string_view kind, const Json& style, QSizeF box);

// Whether paintElement draws nothing but the element's pictures (its image
// and its icon picture): a plain kind without a visible fill, a border, an
// icon glyph (`glyph` counts only without `iconImage`) or text. Such an
// element can show its pictures straight from their decoded pixels.
bool drawsOnlyPictures(const ElementStyle& style, std::string_view kind, const BoxDecoration& decoration,
                       const QImage* iconImage, const std::optional<QString>& glyph);

// A picture of kind "image" or "icon" placed in `box` by the placement keys
// of `style` (TextureLayout::computePlacement with the picture's size as its
// natural size) and scaled into the placed rectangle. Not clipped to the box;
// a null picture or an empty placement draws nothing.
void paintTexture(QPainter& painter, const QImage& picture, std::string_view kind, const Json& style,
                  QSizeF box);

// An icon glyph in the icon text style of `style`, placed like an icon
// texture of the glyph's measured size and scaled uniformly to fit its
// placement, centred in it. Needs a QGuiApplication (fonts).
void paintGlyph(QPainter& painter, const QString& glyph, const Json& style, QSizeF box,
                const FamilyResolver& resolve = {});

// The element's text: wrapped at the width of its text box (the element's
// size `box` moved by "text-x"/"text-y"), its lines aligned against each
// other, the block placed in the text box by "text-position" and cut off at
// the text box's edges. Nothing when the text is absent or empty.
void paintText(QPainter& painter, const ElementStyle& style, QSizeF box, const FamilyResolver& resolve = {});

// An element's own look, without its children. Sliders, streams and
// scrolling viewports draw only `decoration` (their content is drawn by
// their own items); every other kind draws, bottom to top, `decoration`, the
// image (when `image` is given), the icon (the `iconImage` picture when
// given, else `glyph` when present) and the text.
// `decoration` is style.toDecoration() and `glyph` style.iconGlyph(), both
// worked out by the caller because they check which files exist.
void paintElement(QPainter& painter, const ElementStyle& style, std::string_view kind, QSizeF box,
                  const BoxDecoration& decoration, const QImage* image, const QImage* iconImage,
                  const std::optional<QString>& glyph, const FamilyResolver& resolve = {});

// The part of the element's own coordinates that paintElement may cover:
// the box, the text box (the box moved by "text-x"/"text-y", which clips
// the text) and the placements of the image and the icon, which may lie
// partly or wholly outside the box. A drawing surface of this size shows
// all of it; nothing is cut off at the element's box.
QRectF drawingBounds(const ElementStyle& style, std::string_view kind, QSizeF box, const QImage* image,
                     const QImage* iconImage, const std::optional<QString>& glyph,
                     const FamilyResolver& resolve = {});

// A page layer's background: the colour over the whole layer, then the
// picture (when given) stretched over the whole layer.
void paintPageBackground(QPainter& painter, QSizeF layer, const std::optional<QColor>& colour,
                         const QImage* picture);

} // namespace ElementPainter
