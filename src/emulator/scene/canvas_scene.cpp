#include "emulator/scene/canvas_scene.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include <QFileInfo>

#include "common/log.h"
#include "emulator/scene/draw_bounds.h"
#include "emulator/scene/element_widgets.h"
#include "emulator/document/page_refs.h"
#include "emulator/document/state_helpers.h"

using DocValues::member;
using DocValues::memberText;

namespace {

constexpr double kOverlayMargin = 32;

const Json* attributesOf(const Json& element)
{
    return member(element, "attributes");
}

bool attributeOn(const Json& element, std::string_view key)
{
    const Json* attributes = attributesOf(element);
    return !attributes || DocValues::attributeOn(*attributes, key);
}

std::string shownStateKey(const Json& element)
{
    if (auto current = memberText(element, "current_state"))
        return *current;
    const Json* states = member(element, "states");
    return StateHelpers::firstStyleStateKey(states ? *states : Json::object());
}

Json shownStyle(const Json& element, const std::string& key)
{
    const Json* states = member(element, "states");
    const Json* style = states ? member(*states, key) : nullptr;
    return style && style->is_object() ? *style : Json::object();
}

QRectF styleRect(const ElementStyle& style)
{
    return QRectF(style.left(), style.top(), style.width(), style.height());
}

double viewOpacity(double styled, bool enabled)
{
    double opacity = styled;
    if (!enabled && opacity >= 0.01)
        opacity = std::min(opacity, 0.2);
    return opacity < 1 ? std::max(opacity, 0.01) : 1.0;
}

std::optional<QString> projectFolder(const Json& document)
{
    const auto folder = memberText(document, "_project_path");
    if (!folder || folder->empty())
        return std::nullopt;
    return QString::fromStdString(*folder);
}

// Where a list of element views comes from: a page layer or the content of
// a viewport. Kept at a fixed address while the build runs.
struct ViewSource {
    std::string pageId;
    // The enclosing viewport's content, nullptr on a page layer.
    const ViewSource* outer = nullptr;
    bool insideViewport = false;

    // Whether an enclosing viewport (or this one) shows the page already. A
    // chain instead of a set per viewport: the fan-out of many viewports
    // would copy the set for each.
    bool shows(const std::string& id) const
    {
        for (const ViewSource* source = this; source && source->insideViewport; source = source->outer)
            if (source->pageId == id)
                return true;
        return false;
    }
};

// An element and the node it becomes, waiting to be built.
struct Pending {
    Json* element;
    SceneNode* node;
    int depth;
    const ViewSource* source;
};

// What one frame's build shares across its layers and viewports.
struct Builder {
    Json& document;
    std::optional<QString> folder;
    Scene& scene;
    std::deque<ViewSource> sources;
    std::vector<Pending> pending;
    std::size_t viewportViews = 0;
    bool warnedViewportDepth = false;
    bool warnedViewportViews = false;
};

// Builds the node of one element (without its children); false when the
// element is not drawn at all.
bool buildNode(Json& element, const std::string& pageId, std::string indexPath, SceneNode& node,
               const std::optional<QString>& folder)
{
    if (!attributeOn(element, "Visible"))
        return false;
    node.stateKey = shownStateKey(element);
    DocValues::setMember(element, "current_state", node.stateKey);
    node.style = ElementStyle(shownStyle(element, node.stateKey), folder);
    node.enabled = attributeOn(element, "Enable");
    node.touchable = attributeOn(element, "Touch");
    node.kind = DocValues::textOr(element, "type", "motion");
    node.role = SceneNode::Role::Element;
    node.pageId = pageId;
    node.key = "emu-" + pageId + "-" + indexPath;
    node.indexPath = std::move(indexPath);
    node.rect = styleRect(node.style);
    node.opacity = viewOpacity(node.style.opacity(), node.enabled);
    node.pressable = node.kind != "slider" && node.kind != "stream" && node.kind != "scrolling";
    node.passThrough = !node.touchable || node.kind == "slider";
    node.element = &element;
    return true;
}

SceneNode buildSliderOverlay(Json& element, const std::string& pageId, const std::string& indexPath,
                             const std::optional<QString>& folder)
{
    SceneNode node;
    node.role = SceneNode::Role::SliderOverlay;
    node.pageId = pageId;
    node.key = "emu-touch-" + pageId + "-" + indexPath;
    node.indexPath = indexPath;
    node.kind = "slider";
    node.stateKey = shownStateKey(element);
    node.style = ElementStyle(shownStyle(element, node.stateKey), folder);
    node.enabled = attributeOn(element, "Enable");
    const QRectF track = styleRect(node.style);
    node.rect = track.adjusted(-kOverlayMargin, -kOverlayMargin, kOverlayMargin, kOverlayMargin);
    node.element = &element;
    return node;
}

// The page's element maps sorted by z-index; equal z-indices keep their
// order in the list.
std::vector<Json*> sortedElements(Json& page)
{
    // Each z-index is read once: the sort compares every element many times.
    std::vector<std::pair<std::int64_t, Json*>> ordered;
    if (Json* elements = member(page, "elements"); elements && elements->is_array())
        for (Json& element : *elements)
            if (element.is_object())
                ordered.emplace_back(StateHelpers::zIndex(element), &element);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json*> sorted;
    sorted.reserve(ordered.size());
    for (const auto& entry : ordered)
        sorted.push_back(entry.second);
    return sorted;
}

// Builds the slider overlays and the top-level nodes of a page's sorted
// elements; their children and viewport contents wait in the builder.
// `pathPrefix` goes before each position ("" on a layer, the viewport's
// path and ".scroll-" inside one).
void buildElementList(Builder& builder, const std::vector<Json*>& sorted, const ViewSource& source,
                      const std::string& pathPrefix, int depth, std::vector<SceneNode>& nodes,
                      std::vector<SceneNode>& overlays)
{
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (CanvasScene::needsSliderTouchOverlay(*sorted[i]))
            overlays.push_back(buildSliderOverlay(*sorted[i], source.pageId, pathPrefix + std::to_string(i), builder.folder));
    // Reserved up front, so the nodes stay where they are while their own
    // children are built later.
    nodes.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        SceneNode node;
        if (!buildNode(*sorted[i], source.pageId, pathPrefix + std::to_string(i), node, builder.folder))
            continue;
        nodes.push_back(std::move(node));
        builder.pending.push_back({sorted[i], &nodes.back(), depth, &source});
    }
    if (source.insideViewport)
        builder.viewportViews += nodes.size() + overlays.size();
}

// Fills the viewport of a scrolling node: the shown page's content, unless
// the reference finds no page, the page is already shown by an enclosing
// viewport, or the frame's bounds are reached.
void buildScroll(Builder& builder, const Pending& current)
{
    Json& element = *current.element;
    SceneNode& node = *current.node;
    node.scroll = std::make_unique<SceneScroll>();
    SceneScroll& scroll = *node.scroll;
    const Json* attributes = attributesOf(element);
    const Json* direction = attributes ? member(*attributes, "Type Scrolling") : nullptr;
    const CanvasScene::ScrollDirections directions
        = CanvasScene::scrollDirections(direction ? DocValues::asText(*direction) : std::string("Vertical"));
    scroll.vertical = directions.vertical;
    scroll.horizontal = directions.horizontal;
    scroll.scrollbars = !attributes || DocValues::attributeOn(*attributes, "Scrollbar Visible");

    const std::string target = DocValues::trimmed(attributes ? DocValues::textOr(*attributes, "SubPage Show", "") : "");
    if (target.empty())
        return;
    Json* page = PageRefs::findSubpageForScrolling(builder.document, target);
    const std::optional<std::string> id = page ? PageRefs::canonicalId(*page) : std::nullopt;
    if (!id || current.source->shows(*id))
        return;
    if (current.depth >= CanvasScene::kMaxNestingDepth) {
        if (!std::exchange(builder.warnedViewportDepth, true))
            qCWarning(lcCanvas) << "[Canvas] viewports nested deeper than" << CanvasScene::kMaxNestingDepth
                                << "levels stay empty";
        return;
    }
    if (builder.viewportViews >= CanvasScene::kMaxViewportViews) {
        if (!std::exchange(builder.warnedViewportViews, true))
            qCWarning(lcCanvas) << "[Canvas] more than" << CanvasScene::kMaxViewportViews
                                << "views inside viewports; further viewports stay empty";
        return;
    }

    builder.scene.viewportSubpageIds.insert(*id);
    scroll.shownPageId = *id;
    scroll.contentSize = QSizeF(DocValues::numberOr(*page, "width", 100), DocValues::numberOr(*page, "height", 100));
    scroll.backgroundColor = CanvasScene::pageBackgroundColor(member(*page, "background_color"));
    ViewSource& source = builder.sources.emplace_back();
    source.pageId = *id;
    source.outer = current.source;
    source.insideViewport = true;
    buildElementList(builder, sortedElements(*page), source, node.indexPath + ".scroll-", current.depth + 1,
                     scroll.nodes, scroll.overlays);
}

// Builds everything waiting in the builder: children, viewport contents
// and their own children, with an own stack. Children nested deeper than
// the canvas draws are left out.
void buildPending(Builder& builder)
{
    while (!builder.pending.empty()) {
        const Pending current = builder.pending.back();
        builder.pending.pop_back();
        if (current.node->kind == "scrolling")
            buildScroll(builder, current);
        Json* children = member(*current.element, "children");
        if (!children || !children->is_array() || children->empty())
            continue;
        if (current.depth >= CanvasScene::kMaxNestingDepth) {
            qCWarning(lcCanvas) << "[Canvas] elements nested deeper than" << CanvasScene::kMaxNestingDepth
                                << "levels are not drawn";
            continue;
        }
        current.node->children.reserve(children->size());
        for (std::size_t i = 0; i < children->size(); ++i) {
            Json& child = (*children)[i];
            if (!child.is_object())
                continue;
            SceneNode node;
            if (!buildNode(child, current.source->pageId, current.node->indexPath + "." + std::to_string(i), node,
                           builder.folder))
                continue;
            current.node->children.push_back(std::move(node));
            builder.pending.push_back({&child, &current.node->children.back(), current.depth + 1, current.source});
        }
        if (current.source->insideViewport)
            builder.viewportViews += current.node->children.size();
    }
}

// Registers a layer's built elements in drawing order: the slider overlays
// first (they are built before the views), then each view before its
// viewport content (overlays, then views) and before its children.
void registerViews(const std::vector<SceneNode>& nodes, const std::vector<SceneNode>& overlays,
                   std::vector<SceneRegistration>& registrations)
{
    std::vector<const SceneNode*> walk;
    const auto pushAll = [&walk](const std::vector<SceneNode>& list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            walk.push_back(&*it);
    };
    pushAll(nodes);
    pushAll(overlays);
    while (!walk.empty()) {
        const SceneNode* node = walk.back();
        walk.pop_back();
        if (auto id = memberText(*node->element, "id"))
            registrations.push_back({node->pageId, *id, node->element});
        pushAll(node->children);
        if (node->scroll) {
            pushAll(node->scroll->nodes);
            pushAll(node->scroll->overlays);
        }
    }
}

} // namespace

QSizeF CanvasScene::designSize(const Json& document)
{
    return QSizeF(DocValues::numberOr(document, "global_width", 1920), DocValues::numberOr(document, "global_height", 1200));
}

QSizeF CanvasScene::layoutSize(const Json& document)
{
    // A design side that is no size at all would leave nothing to see or
    // touch: the usual side stands in for it.
    const QSizeF design = designSize(document);
    const auto side = [](double value, double fallback) {
        return std::isfinite(value) && value > 0 ? std::min(value, DrawBounds::kMaxItemCoord) : fallback;
    };
    return {side(design.width(), 1920), side(design.height(), 1200)};
}

std::optional<QColor> CanvasScene::pageBackgroundColor(const Json* value)
{
    if (!value)
        return QColor(Qt::white);
    const std::string text = DocValues::asText(*value);
    if (text == "transparent")
        return std::nullopt;
    return StyleColors::fromText(text).value_or(QColor(Qt::white));
}

QString CanvasScene::joinBackgroundPath(const QString& folder, const QString& path, bool windowsRules)
{
    if (!windowsRules)
        return path.startsWith(QLatin1Char('/')) ? path : folder + QLatin1Char('/') + path;
    const bool unc = path.startsWith(QLatin1String("\\\\"));
    const bool drive = path.size() >= 3 && path[0].isLetter() && path[1] == QLatin1Char(':')
        && (path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\'));
    if (unc || drive)
        return path;
    QString relative = path;
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return folder + QLatin1Char('\\') + relative;
}

std::optional<QString> CanvasScene::pageBackgroundImage(const Json& page, const std::optional<QString>& folder)
{
    const std::string text = DocValues::textOr(page, "background_image", "");
    if (text.empty())
        return std::nullopt;
    QString path = QString::fromStdString(text);
#ifdef Q_OS_WIN
    constexpr bool windowsRules = true;
#else
    constexpr bool windowsRules = false;
#endif
    if (folder)
        path = joinBackgroundPath(*folder, path, windowsRules);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool CanvasScene::needsSliderTouchOverlay(const Json& element)
{
    return DocValues::textOr(element, "type", "motion") == "slider" && attributeOn(element, "Visible")
        && attributeOn(element, "Touch");
}

SceneLayer CanvasScene::buildPageLayer(Json& page, Json& document, bool subpage, Scene& scene)
{
    SceneLayer layer;
    layer.pageId = DocValues::textOr(page, "id", "");
    layer.subpage = subpage;
    const QSizeF design = layoutSize(document);
    if (subpage)
        layer.rect = QRectF(DocValues::numberOr(page, "x", 0), DocValues::numberOr(page, "y", 0),
                            DocValues::numberOr(page, "width", design.width()),
                            DocValues::numberOr(page, "height", design.height()));
    else
        layer.rect = QRectF(QPointF(0, 0), design);
    layer.backgroundColor = pageBackgroundColor(member(page, "background_color"));
    Builder builder{document, projectFolder(document), scene, {}, {}, 0, false, false};
    layer.backgroundImage = pageBackgroundImage(page, builder.folder);

    ViewSource& source = builder.sources.emplace_back();
    source.pageId = layer.pageId;
    buildElementList(builder, sortedElements(page), source, "", 0, layer.nodes, layer.overlays);
    buildPending(builder);
    registerViews(layer.nodes, layer.overlays, scene.registrations);
    return layer;
}

Scene CanvasScene::build(Json& document, const std::optional<std::string>& currentPageId, const OrderedIdSet& openSubpageIds)
{
    Scene scene;
    scene.designSize = layoutSize(document);
    if (currentPageId)
        if (Json* page = PageRefs::findPage(document, *currentPageId))
            scene.layers.push_back(buildPageLayer(*page, document, false, scene));
    for (const std::string& id : openSubpageIds)
        if (Json* page = PageRefs::findPage(document, id))
            scene.layers.push_back(buildPageLayer(*page, document, true, scene));
    return scene;
}
