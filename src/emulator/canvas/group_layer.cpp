#include "emulator/canvas/group_layer.h"

#include <cmath>

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "emulator/scene/draw_bounds.h"

namespace {

// Coordinates this close to a pixel boundary are on it.
constexpr double kOnBoundary = 1e-6;
// Items below a view are walked at most this deep (nesting is bounded when
// the scene is built; this stays shallow).
constexpr int kMaxWalkDepth = 256;

bool softwareRenderer(const QQuickWindow& window)
{
    const QSGRendererInterface* renderer = window.rendererInterface();
    return renderer && renderer->graphicsApi() == QSGRendererInterface::Software;
}

void uniteDrawn(const QQuickItem& root, const QQuickItem& item, QRectF& area, int depth)
{
    for (const QQuickItem* child : item.childItems()) {
        if (!child->isVisible())
            continue;
        if (child->flags().testFlag(QQuickItem::ItemHasContents) || child->clip()) {
            const QRectF rect = child->mapRectToItem(&root, child->boundingRect());
            if (DrawBounds::hasArea(rect))
                area = DrawBounds::hasArea(area) ? area.united(rect) : rect;
        }
        // A clipping item shows nothing past its own box.
        if (!child->clip() && depth < kMaxWalkDepth)
            uniteDrawn(root, *child, area, depth + 1);
    }
}

} // namespace

GroupLayer::GroupLayer(QQuickItem* host)
    : QQuickItem(host)
{
    setTransformOrigin(TopLeft);
}

bool GroupLayer::layersWork(const QQuickWindow* window)
{
    if (!window)
        return false;
    const double ratio = window->effectiveDevicePixelRatio();
    if (!std::isfinite(ratio) || ratio <= 0)
        return false;
    return !softwareRenderer(*window) || ratio >= 1;
}

QRectF GroupLayer::drawnArea(const QQuickItem& view)
{
    QRectF area;
    uniteDrawn(view, view, area, 0);
    if (!DrawBounds::hasArea(area))
        area = view.boundingRect();
    return DrawBounds::boundedItemRect(area);
}

bool GroupLayer::layOut(QQuickItem& view, QPointF viewPosition, const QRectF& drawn, double opacity)
{
    QQuickItem* host = parentItem();
    const QQuickWindow* shown = window();
    if (!host || !shown || !layersWork(shown))
        return false;
    const double ratio = shown->effectiveDevicePixelRatio();
    // The host's units in logical pixels (the canvas's scale on the screen).
    const QPointF origin = host->mapToScene(QPointF(0, 0));
    const QPointF unit = host->mapToScene(QPointF(1, 0)) - origin;
    const double hostScale = std::hypot(unit.x(), unit.y());
    if (!std::isfinite(hostScale) || hostScale <= 0)
        return false;

    // The device pixels the drawing touches.
    const QRectF scene = host->mapRectToScene(drawn.translated(viewPosition));
    const double left = std::floor(scene.left() * ratio + kOnBoundary);
    const double top = std::floor(scene.top() * ratio + kOnBoundary);
    const double width = std::max(1.0, std::ceil(scene.right() * ratio - kOnBoundary) - left);
    const double height = std::max(1.0, std::ceil(scene.bottom() * ratio - kOnBoundary) - top);
    if (!std::isfinite(left + top + width + height))
        return false;
    const QPointF corner = QPointF(left, top) / ratio;

    setScale(1 / hostScale);
    setPosition(host->mapFromScene(corner));
    setSize(QSizeF(width, height) / ratio);
    setOpacity(opacity);

    QPointF inside = host->mapToScene(viewPosition) - corner;
    QRectF source(QPointF(0, 0), size());
    if (softwareRenderer(*shown)) {
        // Qt's software layer renders through a painter window of the source
        // rectangle times the ratio, rounded down to whole numbers and
        // flipped (its top at the scaled bottom), and paints at the ratio on
        // top of that; the result is flipped back for display. With the
        // window's sides the texture's pixel counts and its bottom the whole
        // number `bottom`, that comes out as the texture's own pixels, moved
        // up by what `bottom` exceeds the height in logical pixels: the view
        // is moved down by as much.
        const double bottom = std::ceil(height / ratio - kOnBoundary);
        const double sourceHeight = (height + 0.5) / ratio;
        source = QRectF(0, (bottom + 0.5) / ratio - sourceHeight, (width + 0.5) / ratio, sourceHeight);
        inside.ry() += bottom - height / ratio;
    }
    view.setTransformOrigin(TopLeft);
    view.setScale(hostScale);
    view.setPosition(inside);

    QObject* layer = qvariant_cast<QObject*>(property("layer"));
    if (!layer)
        return false;
    // One texture pixel a device pixel, shown unfiltered (filtered, Qt's
    // software renderer blurs a layer drawn inside another layer); a
    // hostile size is drawn coarser rather than in a huge texture.
    const QSize texture = DrawBounds::textureSizeFor(QSizeF(width, height));
    layer->setProperty("textureSize", texture);
    layer->setProperty("sourceRect", source);
    layer->setProperty("smooth", texture != QSize(int(width), int(height)));
    if (!layer->property("enabled").toBool())
        layer->setProperty("enabled", true);
    return true;
}

bool GroupLayer::layerEnabled() const
{
    const QObject* layer = qvariant_cast<QObject*>(property("layer"));
    return layer && layer->property("enabled").toBool();
}
