#pragma once
// Bounds that keep hostile geometry drawable: coordinates that Qt's
// rasterizer and text engine can hold, the geometry of the canvas's Qt Quick
// items, and picture sizes for painted items.

#include <algorithm>
#include <cmath>

#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace DrawBounds {

// Sizes and positions beyond this many design pixels are cut back: the
// rasterizer and the text engine hold coordinates in fixed point, and no real
// project comes near it.
inline constexpr double kMaxCoord = 1e7;

// The position and size of a Qt Quick item of the canvas (an element's view,
// a layer) are cut back sooner, on purpose: the scene graph holds item
// geometry in single-precision floats, which at 1e6 still resolve a
// sixteenth of a pixel and at 1e7 only a whole one. Absurd design geometry
// (1e9, infinities) thus stays drawable without overflowing the renderer.
inline constexpr double kMaxItemCoord = 1e6;

// Finite and within ±limit; NaN and infinities count as 0.
inline double bounded(double value, double limit = kMaxCoord)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -limit, limit);
}

// An item's rectangle within ±kMaxItemCoord, its sides not negative.
inline QRectF boundedItemRect(const QRectF& rect)
{
    return {bounded(rect.x(), kMaxItemCoord), bounded(rect.y(), kMaxItemCoord),
            std::max(0.0, bounded(rect.width(), kMaxItemCoord)), std::max(0.0, bounded(rect.height(), kMaxItemCoord))};
}

// Whether a rectangle or size covers anything: both sides above 0 (a NaN
// side is not).
inline bool hasArea(QSizeF size)
{
    return size.width() > 0 && size.height() > 0;
}
inline bool hasArea(const QRectF& rect)
{
    return hasArea(rect.size());
}

// Both sides finite, not negative and bounded.
inline QSizeF boundedSize(QSizeF size)
{
    return {std::max(0.0, bounded(size.width())), std::max(0.0, bounded(size.height()))};
}

// The picture a painted item of `size` is drawn into at `pixelsPerUnit`
// pixels per unit of its size (the scale it is shown at): whole pixels,
// scaled down uniformly when a side would exceed 4096, so an absurd box
// never asks for billions of pixels (the painter is scaled to fit).
inline QSize textureSizeFor(QSizeF size, double pixelsPerUnit = 1)
{
    constexpr double kMaxTextureSide = 4096;
    const double scale = std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0 ? pixelsPerUnit : 1;
    const double width = std::max(0.0, bounded(size.width()) * scale);
    const double height = std::max(0.0, bounded(size.height()) * scale);
    const double side = std::max(width, height);
    const double reduce = side > kMaxTextureSide ? kMaxTextureSide / side : 1;
    return {std::max(1, int(std::ceil(width * reduce))), std::max(1, int(std::ceil(height * reduce)))};
}

} // namespace DrawBounds
