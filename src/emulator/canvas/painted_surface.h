#pragma once
// A QPainter drawing shown at the pixels it covers on the screen. The canvas
// is scaled as a whole into the window, so a drawing rendered at its size in
// design pixels and then magnified would show blocky text and blurred
// borders; a surface renders at `pixelsPerUnit` texture pixels per design
// pixel instead (the window's device pixel ratio comes on top).
//
// The surface is laid out on the window's own pixel grid: it covers whole
// device pixels, and each texture pixel is one device pixel, so an edge that
// falls on a pixel boundary stays a sharp edge at any scale (at 1.714 a
// design-unit grid would put texture pixels across device pixels, and every
// edge would spread over two).
//
// A large drawing (a long picture on a scrolling page) is split into tiles
// of at most kTileSide texture pixels a side, so no texture exceeds what a
// small GPU holds. Only absurd sizes are drawn at a lower resolution: a
// surface holds at most kMaxPixels texture pixels in all.
//
// The tiles are child items of the surface, each with one texture. None
// takes pointer input (the canvas routes every event itself).

#include <cstddef>
#include <functional>
#include <vector>

#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QTransform>

class PaintedSurface : public QQuickItem {
    Q_OBJECT

public:
    // Paints the drawing in its owner's coordinates; the painter arrives
    // transformed for the tile being drawn.
    using Paint = std::function<void(QPainter&)>;
    // Called after the surface changed the area it covers.
    using AreaChanged = std::function<void()>;

    static constexpr int kTileSide = 2048;
    static constexpr double kMaxPixels = 32.0 * 1024 * 1024;

    PaintedSurface(QQuickItem* parent, Paint paint, AreaChanged areaChanged = {});
    ~PaintedSurface() override;

    // Covers `area` of the owner's coordinates (its parent item's), rendered
    // at `pixelsPerUnit`. The area is widened to whole device pixels where
    // the owner lies on the screen now; a change lays the tiles out anew and
    // repaints.
    void setArea(const QRectF& area, double pixelsPerUnit);
    // Lays the surface on the pixel grid again after the owner (or an item
    // around it) moved: repaints only when it now falls across pixels
    // differently.
    void realign();
    // Draws the whole drawing again on the next frame.
    void repaint();

    // The area covered, in the owner's coordinates: the asked area widened
    // to whole device pixels.
    QRectF area() const { return _covered; }
    // The texture pixels per design pixel actually used (lower than asked
    // only for absurd sizes).
    double effectiveScale() const { return _effectiveScale; }
    std::size_t tileCount() const { return _tiles.size(); }
    // The texture of one tile, in pixels, and the part of the owner's
    // coordinates it covers.
    QSize tileTextureSize(std::size_t index) const;
    QRectF tileArea(std::size_t index) const;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    class Tile;

    void _layout(bool force);
    double _devicePixelRatio() const;

    Paint _paint;
    AreaChanged _areaChanged;
    // The area asked for, and what is covered on the pixel grid.
    QRectF _asked;
    QRectF _covered;
    double _pixelsPerUnit = 1;
    double _effectiveScale = 1;
    double _laidOutRatio = 0;
    std::vector<Tile*> _tiles;
};

namespace PaintedSurfaces {

// Lays every surface in the items below `root` on the pixel grid again:
// `root` moved on the screen.
void realignBelow(QQuickItem& root);

} // namespace PaintedSurfaces
