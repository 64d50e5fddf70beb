// The parts of the scene that know about scrolling viewports: directions,
// content sizes, freeing nested contents and finding the view under a
// pointer through scrolled contents.

#include "emulator/scene/canvas_scene.h"

#include <algorithm>

#include <QtGlobal>

SceneNode::~SceneNode()
{
    std::vector<SceneNode> pending = std::move(children);
    const auto takeScroll = [&pending](SceneNode& node) {
        if (!node.scroll)
            return;
        for (SceneNode& inner : node.scroll->nodes)
            pending.push_back(std::move(inner));
        for (SceneNode& inner : node.scroll->overlays)
            pending.push_back(std::move(inner));
        node.scroll->nodes.clear();
        node.scroll->overlays.clear();
    };
    takeScroll(*this);
    while (!pending.empty()) {
        SceneNode last = std::move(pending.back());
        pending.pop_back();
        for (SceneNode& child : last.children)
            pending.push_back(std::move(child));
        last.children.clear();
        takeScroll(last);
    }
}

QSizeF SceneScroll::scrollContentSize(QSizeF viewportSize) const
{
    if (vertical && horizontal)
        return contentSize;
    if (horizontal)
        return QSizeF(contentSize.width(), viewportSize.height());
    return QSizeF(viewportSize.width(), contentSize.height());
}

CanvasScene::ScrollDirections CanvasScene::scrollDirections(std::string_view text)
{
    const QString direction = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower();
    const bool both = direction == QLatin1String("all") || direction == QLatin1String("both");
    ScrollDirections directions;
    directions.horizontal = both || direction == QLatin1String("horizontal");
    // Any other text (such as "diagonal") still scrolls vertically.
    directions.vertical = !directions.horizontal || both;
    return directions;
}

SceneHit CanvasScene::hitTest(const Scene& scene, QPointF point)
{
    return hitTest(scene, point, ScrollOffsets());
}

SceneHit CanvasScene::hitTest(const Scene& scene, QPointF point, const ScrollOffsets& offsets)
{
    // Drawing order within a layer is pre-order: a view, then its viewport
    // content (views, then overlays), then its children. The topmost view is
    // the last one drawn, so the walk lists the views that could take the
    // point and takes the last one whose box holds it.
    struct Viewport {
        const SceneNode* node;
        int outer; // index of the enclosing viewport, -1 for none
    };
    struct Visit {
        const SceneNode* node;
        QPointF origin; // of the enclosing box
        QRectF clip;    // every enclosing box, intersected
        int viewport;   // index of the innermost enclosing viewport
    };
    for (auto layer = scene.layers.rbegin(); layer != scene.layers.rend(); ++layer) {
        if (!layer->rect.contains(point))
            continue;
        std::vector<Viewport> viewports;
        std::vector<Visit> order;
        std::vector<Visit> pending;
        const auto pushAll = [&pending](const std::vector<SceneNode>& nodes, QPointF origin, QRectF clip, int viewport) {
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                pending.push_back({&*it, origin, clip, viewport});
        };
        // The overlays are drawn above every element view of the layer.
        for (auto it = layer->overlays.rbegin(); it != layer->overlays.rend(); ++it)
            pending.push_back({&*it, layer->rect.topLeft(), layer->rect, -1});
        pushAll(layer->nodes, layer->rect.topLeft(), layer->rect, -1);
        while (!pending.empty()) {
            const Visit visit = pending.back();
            pending.pop_back();
            // A view outside its enclosing boxes cannot be hit, nor can
            // anything inside it.
            if (visit.node->passThrough || !visit.clip.contains(point))
                continue;
            order.push_back(visit);
            const QRectF box = visit.node->rect.translated(visit.origin);
            const QRectF clip = visit.clip.intersected(box);
            pushAll(visit.node->children, box.topLeft(), clip, visit.viewport);
            if (const SceneScroll* scroll = visit.node->scroll.get()) {
                viewports.push_back({visit.node, visit.viewport});
                const int inner = static_cast<int>(viewports.size()) - 1;
                const QPointF offset = offsets ? offsets(visit.node->key) : QPointF();
                const QPointF content = box.topLeft() - offset;
                for (auto it = scroll->overlays.rbegin(); it != scroll->overlays.rend(); ++it)
                    pending.push_back({&*it, content, clip, inner});
                pushAll(scroll->nodes, content, clip, inner);
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const QRectF box = it->node->rect.translated(it->origin);
            if (!box.contains(point) || !it->clip.contains(point))
                continue;
            SceneHit hit{&*layer, it->node, box.topLeft(), {}};
            for (int index = it->viewport; index >= 0; index = viewports[static_cast<std::size_t>(index)].outer)
                hit.viewports.push_back(viewports[static_cast<std::size_t>(index)].node);
            std::reverse(hit.viewports.begin(), hit.viewports.end());
            return hit;
        }
        // The layer's background lies below its views and above every layer
        // under it: where it draws, it takes the pointer itself, so a tap on
        // the empty part of an open sub-page never reaches a button hidden
        // below. A layer that draws nothing there lets the pointer through.
        if (layer->drawsBackground())
            return SceneHit{&*layer, nullptr, layer->rect.topLeft(), {}};
    }
    return {};
}
