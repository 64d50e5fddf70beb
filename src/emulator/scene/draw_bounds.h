#pragma once
// Bounds that keep hostile geometry drawable: coordinates that Qt's
// rasterizer and text engine can hold, and picture sizes for painted items.

#include <algorithm>
#include <cmath>

#include <QSize>
#include <QSizeF>

namespace DrawBounds {

// Sizes and positions beyond this many design pixels are cut back: the
// rasterizer and the text engine hold coordinates in fixed point, and no real
// project comes near it.
inline constexpr double kMaxCoord = 1e7;

// Finite and within ±kMaxCoord; NaN and infinities count as 0.
inline double bounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -kMaxCoord, kMaxCoord);
}

// Both sides finite, not negative and bounded.
inline QSizeF boundedSize(QSizeF size)
{
    return {std::max(0.0, bounded(size.width())), std::max(0.0, bounded(size.height()))};
}

// The picture a painted item of `size` is drawn into: its own size in whole
// pixels, scaled down uniformly when a side would exceed 4096, so an absurd
// box never asks for billions of pixels (the painter is scaled to fit).
inline QSize textureSizeFor(QSizeF size)
{
    constexpr double kMaxTextureSide = 4096;
    const double width = std::max(0.0, bounded(size.width()));
    const double height = std::max(0.0, bounded(size.height()));
    const double side = std::max(width, height);
    const double reduce = side > kMaxTextureSide ? kMaxTextureSide / side : 1;
    return {std::max(1, int(std::ceil(width * reduce))), std::max(1, int(std::ceil(height * reduce)))};
}

} // namespace DrawBounds
