#include "emulator/canvas/painted_surface.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include "emulator/scene/draw_bounds.h"

namespace {

// More tiles than this for one drawing means an absurd size (a strip a
// million pixels long): it is drawn at a lower resolution instead.
constexpr int kMaxTiles = 16;
// Beyond this many texture pixels per design pixel a scale is no longer a
// screen's.
constexpr double kMaxPixelsPerUnit = 64;
// Coordinates this close to a pixel boundary are on it: a box edge at
// 288.0000001 device pixels must not take a pixel column of its own.
constexpr double kOnBoundary = 1e-6;
// Items below a surface's owner are walked at most this deep.
constexpr int kMaxWalkDepth = 256;

double tilesAlong(double length, double tileSide)
{
    return std::max(1.0, std::ceil(length / tileSide));
}

} // namespace

// One texture of the surface: a rectangle of whole device pixels, painted
// with the transform that takes the owner's coordinates to its pixels.
class PaintedSurface::Tile : public QQuickItem {
public:
    explicit Tile(PaintedSurface* surface)
        : QQuickItem(surface), _surface(surface)
    {
        setFlag(ItemHasContents, true);
    }

    // `smooth` when the texture is not one pixel a device pixel.
    void place(const QRectF& rect, QSize texture, const QTransform& transform, bool smooth)
    {
        if (rect.topLeft() != position())
            setPosition(rect.topLeft());
        if (rect.size() != size())
            setSize(rect.size());
        if (smooth != _smooth) {
            _smooth = smooth;
            update();
        }
        if (texture != _textureSize || transform != _transform) {
            _textureSize = texture;
            _transform = transform;
            repaint();
        }
    }
    void repaint()
    {
        _dirty = true;
        update();
    }
    QSize textureSize() const { return _textureSize; }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        auto* node = static_cast<QSGImageNode*>(old);
        if (!(width() > 0 && height() > 0) || _textureSize.isEmpty()) {
            delete node;
            return nullptr;
        }
        if (!node) {
            node = window()->createImageNode();
            node->setOwnsTexture(true);
            _dirty = true;
        }
        // A texture of the device's own pixels is shown as it is: filtered,
        // Qt's software renderer blurs it by a part of a pixel inside an
        // item layer at a device pixel ratio other than 1.
        node->setFiltering(_smooth ? QSGTexture::Linear : QSGTexture::Nearest);
        if (_dirty || !node->texture()) {
            // Painted here, while the GUI thread waits for the frame, as a
            // painted item is.
            QImage image(_textureSize, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                                       | QPainter::SmoothPixmapTransform);
                painter.setTransform(_transform);
                if (_surface->_paint)
                    _surface->_paint(painter);
            }
            QSGTexture* texture = window()->createTextureFromImage(image);
            if (!texture) {
                delete node;
                return nullptr;
            }
            node->setTexture(texture);
            _dirty = false;
        }
        node->setRect(QRectF(QPointF(0, 0), size()));
        return node;
    }

private:
    PaintedSurface* _surface;
    QSize _textureSize;
    QTransform _transform;
    bool _smooth = false;
    bool _dirty = true;
};

PaintedSurface::PaintedSurface(QQuickItem* parent, Paint paint, AreaChanged areaChanged)
    : QQuickItem(parent), _paint(std::move(paint)), _areaChanged(std::move(areaChanged))
{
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
    const QRectF bounded = DrawBounds::boundedItemRect(area);
    const double scale =
        std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0 ? std::min(pixelsPerUnit, kMaxPixelsPerUnit) : 1;
    const bool changed = bounded != _asked || scale != _pixelsPerUnit;
    _asked = bounded;
    _pixelsPerUnit = scale;
    _layout(changed);
}

void PaintedSurface::realign()
{
    _layout(false);
}

void PaintedSurface::_layout(bool force)
{
    const double ratio = _devicePixelRatio();
    const bool ratioChanged = ratio != _laidOutRatio;
    _laidOutRatio = ratio;

    // Device pixels per unit of the owner, and where the owner's origin lies
    // within a device pixel: a move of the owner by whole pixels moves the
    // textures with it and changes nothing here.
    const double device = _pixelsPerUnit * ratio;
    QPointF origin(0, 0);
    if (const QQuickItem* owner = parentItem())
        origin = owner->mapToScene(QPointF(0, 0)) * ratio;
    const auto fraction = [](double value) { return std::isfinite(value) ? value - std::floor(value) : 0.0; };
    const QPointF phase(fraction(origin.x()), fraction(origin.y()));

    // The device pixels the asked area touches, counted from the one the
    // owner's origin lies in.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    if (DrawBounds::hasArea(_asked)) {
        left = std::floor(phase.x() + _asked.left() * device + kOnBoundary);
        top = std::floor(phase.y() + _asked.top() * device + kOnBoundary);
        width = std::max(1.0, std::ceil(phase.x() + _asked.right() * device - kOnBoundary) - left);
        height = std::max(1.0, std::ceil(phase.y() + _asked.bottom() * device - kOnBoundary) - top);
    }
    const QRectF covered = width > 0 ? QRectF((left - phase.x()) / device, (top - phase.y()) / device,
                                              width / device, height / device)
                                     : QRectF(_asked.topLeft(), QSizeF(0, 0));

    // Texture pixels per device pixel: 1, lowered for absurd sizes only.
    double reduce = 1;
    const double pixels = width * height;
    if (pixels > kMaxPixels)
        reduce = std::sqrt(kMaxPixels / pixels);
    double side = std::max(1.0, std::floor(kTileSide / reduce));
    while (tilesAlong(width, side) * tilesAlong(height, side) > kMaxTiles && reduce > 1e-9) {
        reduce /= 2;
        side = std::max(1.0, std::floor(kTileSide / reduce));
    }

    const bool moved = covered != _covered;
    if (!force && !moved && !ratioChanged && reduce * _pixelsPerUnit == _effectiveScale)
        return;
    _covered = covered;
    _effectiveScale = _pixelsPerUnit * reduce;
    setPosition(covered.topLeft());
    setSize(covered.size());

    std::size_t used = 0;
    if (width > 0 && height > 0) {
        const int columns = int(tilesAlong(width, side));
        const int rows = int(tilesAlong(height, side));
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                // The tile's pixels, counted from the surface's corner.
                const double x = column * side;
                const double y = row * side;
                const double w = std::min(side, width - x);
                const double h = std::min(side, height - y);
                const QSize texture(std::max(1, int(std::ceil(w * reduce - kOnBoundary))),
                                    std::max(1, int(std::ceil(h * reduce - kOnBoundary))));
                // Owner coordinates to the tile's texture pixels.
                const double scale = device * reduce;
                const QTransform transform(scale, 0, 0, scale, (phase.x() - left - x) * reduce,
                                           (phase.y() - top - y) * reduce);
                if (used == _tiles.size())
                    _tiles.push_back(new Tile(this));
                _tiles[used]->place(QRectF(x / device, y / device, w / device, h / device), texture, transform,
                                    reduce != 1);
                ++used;
            }
    }
    while (_tiles.size() > used) {
        delete _tiles.back();
        _tiles.pop_back();
    }
    repaint();
    if (moved && _areaChanged)
        _areaChanged();
}

QSize PaintedSurface::tileTextureSize(std::size_t index) const
{
    return index < _tiles.size() ? _tiles[index]->textureSize() : QSize();
}

QRectF PaintedSurface::tileArea(std::size_t index) const
{
    if (index >= _tiles.size())
        return {};
    const Tile& tile = *_tiles[index];
    return QRectF(position() + tile.position(), tile.size());
}

void PaintedSurface::repaint()
{
    for (Tile* tile : _tiles)
        tile->repaint();
}

void PaintedSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Tiles are sized in device pixels: a window of another pixel ratio, or
    // another place on the screen, needs them laid out anew. Taken out of a
    // window or an owner (as when the owner goes), there is nothing to lay
    // out for, and the owner may be half destroyed.
    const bool shown = (change == ItemSceneChange && value.window) || (change == ItemParentHasChanged && value.item)
                       || (change == ItemDevicePixelRatioHasChanged && window());
    if (shown)
        _layout(false);
}

namespace PaintedSurfaces {

namespace {

void realignBelow(QQuickItem& item, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (QQuickItem* child : item.childItems()) {
        if (auto* surface = qobject_cast<PaintedSurface*>(child))
            surface->realign();
        else
            realignBelow(*child, depth + 1);
    }
}

} // namespace

void realignBelow(QQuickItem& root)
{
    realignBelow(root, 0);
}

} // namespace PaintedSurfaces
