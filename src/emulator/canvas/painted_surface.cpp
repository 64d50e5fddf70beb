#include "emulator/canvas/painted_surface.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QQuickWindow>

#include "emulator/scene/draw_bounds.h"

namespace {

// More tiles than this for one drawing means an absurd size (a strip a
// million pixels long): it is drawn at a lower resolution instead.
constexpr int kMaxTiles = 16;
// Beyond this many texture pixels per design pixel a scale is no longer a
// screen's.
constexpr double kMaxPixelsPerUnit = 64;

double tilesAlong(double length, double tileSide)
{
    return std::max(1.0, std::ceil(length / tileSide));
}

} // namespace

class PaintedSurface::Tile : public QQuickPaintedItem {
public:
    Tile(PaintedSurface* surface, QPointF origin)
        : QQuickPaintedItem(surface), _surface(surface), _origin(origin)
    {
        setAntialiasing(true);
    }
    void setOrigin(QPointF origin) { _origin = origin; }
    void paint(QPainter* painter) override { _surface->_paintAt(*painter, _origin); }

private:
    PaintedSurface* _surface;
    QPointF _origin;
};

PaintedSurface::PaintedSurface(QQuickItem* parent, Paint paint, AreaChanged areaChanged)
    : QQuickPaintedItem(parent), _paint(std::move(paint)), _areaChanged(std::move(areaChanged))
{
    setAntialiasing(true);
}

PaintedSurface::~PaintedSurface() = default;

double PaintedSurface::_devicePixelRatio() const
{
    const QQuickWindow* shown = window();
    const double ratio = shown ? shown->effectiveDevicePixelRatio() : 1;
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1;
}

void PaintedSurface::setArea(const QRectF& area, double pixelsPerUnit)
{
    // Whole units: the tiles' item sizes are whole, as the painted item
    // rounds them, and their seams fall on the same unit grid.
    const QRectF bounded = DrawBounds::boundedItemRect(area);
    const QRectF whole = bounded.isEmpty() ? QRectF(bounded.topLeft(), QSizeF(0, 0))
                                           : QRectF(QPointF(std::floor(bounded.left()), std::floor(bounded.top())),
                                                    QPointF(std::ceil(bounded.right()), std::ceil(bounded.bottom())));
    const double scale =
        std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0 ? std::min(pixelsPerUnit, kMaxPixelsPerUnit) : 1;
    if (whole == _area && scale == _pixelsPerUnit && _laidOutRatio == _devicePixelRatio())
        return;
    const bool moved = whole != _area;
    _area = whole;
    _pixelsPerUnit = scale;
    _layout();
    if (moved && _areaChanged)
        _areaChanged();
}

void PaintedSurface::_layout()
{
    const double ratio = _devicePixelRatio();
    _laidOutRatio = ratio;
    const double width = _area.width();
    const double height = _area.height();
    setPosition(_area.topLeft());
    if (!(width > 0 && height > 0)) {
        // Nothing to draw: an item without area has no paint node.
        setSize(QSizeF(0, 0));
        for (Tile* tile : _tiles)
            delete tile;
        _tiles.clear();
        return;
    }

    // Device pixels per unit, lowered for absurd sizes only.
    double device = _pixelsPerUnit * ratio;
    const double pixels = width * height * device * device;
    if (pixels > kMaxPixels)
        device *= std::sqrt(kMaxPixels / pixels);
    double side = std::max(1.0, std::floor(kTileSide / device));
    while (tilesAlong(width, side) * tilesAlong(height, side) > kMaxTiles && device > 1e-9) {
        device /= 2;
        side = std::max(1.0, std::floor(kTileSide / device));
    }
    _effectiveScale = device / ratio;

    const int columns = int(tilesAlong(width, side));
    const int rows = int(tilesAlong(height, side));
    const auto tileSize = [&](int column, int row) {
        return QSizeF(std::min(side, width - column * side), std::min(side, height - row * side));
    };
    // The painted item multiplies the texture by the device pixel ratio.
    const auto textureFor = [&](QSizeF size) {
        return QSize(std::max(1, int(std::ceil(size.width() * _effectiveScale))),
                     std::max(1, int(std::ceil(size.height() * _effectiveScale))));
    };

    setSize(tileSize(0, 0));
    setTextureSize(textureFor(size()));
    std::size_t used = 0;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            if (row == 0 && column == 0)
                continue;
            const QPointF origin(column * side, row * side);
            Tile* tile = nullptr;
            if (used < _tiles.size()) {
                tile = _tiles[used];
                tile->setOrigin(origin);
            } else {
                tile = new Tile(this, origin);
                _tiles.push_back(tile);
            }
            ++used;
            tile->setPosition(origin);
            tile->setSize(tileSize(column, row));
            tile->setTextureSize(textureFor(tile->size()));
        }
    while (_tiles.size() > used) {
        delete _tiles.back();
        _tiles.pop_back();
    }
    repaint();
}

void PaintedSurface::repaint()
{
    update();
    for (Tile* tile : _tiles)
        tile->update();
}

void PaintedSurface::paint(QPainter* painter)
{
    _paintAt(*painter, QPointF(0, 0));
}

void PaintedSurface::_paintAt(QPainter& painter, QPointF tileOrigin) const
{
    if (!_paint)
        return;
    painter.translate(-(_area.topLeft() + tileOrigin));
    _paint(painter);
}

void PaintedSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Tiles are sized in device pixels: a window of another pixel ratio
    // needs them laid out anew.
    if ((change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) && _area.isValid()
        && _laidOutRatio != _devicePixelRatio())
        _layout();
    QQuickPaintedItem::itemChange(change, value);
}
