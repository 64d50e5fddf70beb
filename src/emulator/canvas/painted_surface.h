#pragma once
// A QPainter drawing shown at the pixels it covers on the screen. The canvas
// is scaled as a whole into the window, so a drawing rendered at its size in
// design pixels and then magnified would show blocky text and blurred
// borders; a surface renders at `pixelsPerUnit` texture pixels per design
// pixel instead (the window's device pixel ratio comes on top).
//
// A large drawing (a long picture on a scrolling page) is split into tiles
// of at most kTileSide texture pixels a side, so no texture exceeds what a
// small GPU holds. Only absurd sizes are drawn at a lower resolution: a
// surface holds at most kMaxPixels texture pixels in all.
//
// The surface item is the first tile; further tiles are its child items.
// None takes pointer input (the canvas routes every event itself).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QQuickPaintedItem>
#include <QRectF>

class PaintedSurface : public QQuickPaintedItem {
    Q_OBJECT

public:
    // Paints the drawing in its owner's coordinates; the painter arrives
    // translated and scaled for the tile being drawn.
    using Paint = std::function<void(QPainter&)>;
    // Called after the surface changed the area it covers.
    using AreaChanged = std::function<void()>;

    static constexpr int kTileSide = 2048;
    static constexpr double kMaxPixels = 32.0 * 1024 * 1024;

    PaintedSurface(QQuickItem* parent, Paint paint, AreaChanged areaChanged = {});
    ~PaintedSurface() override;

    // Covers `area` of the owner's coordinates (its parent item's), rendered
    // at `pixelsPerUnit`. The area is widened to whole units, so tiles meet
    // without gaps; a change of either lays the tiles out anew and repaints.
    void setArea(const QRectF& area, double pixelsPerUnit);
    // Draws the whole drawing again on the next frame.
    void repaint();

    QRectF area() const { return _area; }
    // The texture pixels per design pixel actually used (lower than asked
    // only for absurd sizes).
    double effectiveScale() const { return _effectiveScale; }
    std::size_t tileCount() const { return 1 + _tiles.size(); }

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    class Tile;

    void _layout();
    void _paintAt(QPainter& painter, QPointF tileOrigin) const;
    double _devicePixelRatio() const;

    Paint _paint;
    AreaChanged _areaChanged;
    QRectF _area;
    double _pixelsPerUnit = 1;
    double _effectiveScale = 1;
    double _laidOutRatio = 0;
    // Where this item's own tile starts in the area.
    std::vector<Tile*> _tiles;
};
