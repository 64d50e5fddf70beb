/*
 * Turns the working document into a scene, and finds the view of that scene under a point. A build
 * reads the current page and the open sub-pages, sorts the elements of each page by z-index,
 * builds the slider overlays and then the element trees, and collects the registrations along the
 * way. The scene keeps raw pointers into the document, so the document must outlive it and its
 * arrays must not be reallocated meanwhile. Hit testing reads only the finished scene and walks it
 * against the drawing order. Tree walks here use explicit stacks, so deep nesting does not use up
 * the call stack.
 */
#include "emulator/canvas_scene.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QLoggingCategory>

#include "emulator/element_widgets.h"
#include "emulator/page_refs.h"
#include "emulator/state_helpers.h"

using DocValues::member;
using DocValues::memberText;

Q_LOGGING_CATEGORY(lcCanvas, "kro-e.canvas")

namespace {

constexpr double kOverlayMargin = 32;

const Json* attributesOf(const Json& element)
{
    return member(element, "attributes");
}

// An element without an "attributes" member counts as having the attribute on, so a bare element
// is visible, enabled and touchable.
bool attributeOn(const Json& element, std::string_view key)
{
    const Json* attributes = attributesOf(element);
    return !attributes || DocValues::attributeOn(*attributes, key);
}

std::string shownStateKey(const Json& element)
{
    // A "current_state" is taken as it stands, even when "states" has no such key; shownStyle then
    // gives an empty style.
    if (auto current = memberText(element, "current_state"))
        return *current;
    const Json* states = member(element, "states");
    return StateHelpers::firstStyleStateKey(states ? *states : Json::object());
}

Json shownStyle(const Json& element, const std::string& key)
{
    const Json* states = member(element, "states");
    const Json* style = states ? member(*states, key) : nullptr;
    // A missing or non-object state becomes an empty object, so ElementStyle is handed an object
    // in either case.
    return style && style->is_object() ? *style : Json::object();
}

QRectF styleRect(const ElementStyle& style)
{
    return QRectF(style.left(), style.top(), style.width(), style.height());
}

// Disabling caps the opacity at 0.2 but does not raise a fainter one: disabled 0.5 gives 0.2,
// disabled 0.1 stays 0.1. The floor applies to enabled views too, so 0 becomes 0.01.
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
    // An empty folder counts as none; pageBackgroundImage then checks the path unjoined instead of
    // putting a separator in front of it.
    if (!folder || folder->empty())
        return std::nullopt;
    return QString::fromStdString(*folder);
}

// An element and the node it becomes, waiting to be built.
struct Pending {
    Json* element;
    SceneNode* node;
    int depth;
};

// Builds the node of one element (without its children); false when the
// element is not drawn at all.
bool buildNode(Json& element, const std::string& pageId, std::string indexPath, SceneNode& node,
               const std::optional<QString>& folder)
{
    // Leaving before anything is written keeps the "current_state" of a hidden element untouched.
    // The caller does not go into its children either.
    if (!attributeOn(element, "Visible"))
        return false;
    node.stateKey = shownStateKey(element);
    DocValues::setMember(element, "current_state", node.stateKey);
    node.style = ElementStyle(shownStyle(element, node.stateKey), folder);
    node.enabled = attributeOn(element, "Enable");
    node.touchable = attributeOn(element, "Touch");
    node.kind = DocValues::textOr(element, "type", "motion");
    node.role = SceneNode::Role::Element;
    // The key must be put together before the next line moves indexPath away.
    node.key = "emu-" + pageId + "-" + indexPath;
    node.indexPath = std::move(indexPath);
    node.rect = styleRect(node.style);
    node.opacity = viewOpacity(node.style.opacity(), node.enabled);
    node.pressable = node.kind != "slider" && node.kind != "stream" && node.kind != "scrolling";
    // A slider lets events through even when it is touchable, because its overlay takes them. With
    // "Touch" off it has no overlay, so nothing of it can be hit.
    node.passThrough = !node.touchable || node.kind == "slider";
    node.element = &element;
    return true;
}

// Builds an element and everything below it with an own stack, then
// registers the built elements in drawing order (a view before its
// children). Children nested deeper than the canvas draws are left out.
std::optional<SceneNode> buildElementTree(Json& element, const std::string& pageId, const std::string& indexPath,
                                          const std::optional<QString>& folder,
                                          std::vector<SceneRegistration>& registrations)
{
    SceneNode root;
    if (!buildNode(element, pageId, indexPath, root, folder))
        return std::nullopt;
    std::vector<Pending> pending{{&element, &root, 0}};
    while (!pending.empty()) {
        // A copy, since the pushes below may reallocate the stack.
        const Pending current = pending.back();
        pending.pop_back();
        Json* children = member(*current.element, "children");
        if (!children || !children->is_array() || children->empty())
            continue;
        // The top element has depth 0, so views at depth 100 are still built and only their
        // children are dropped, with one warning for each such parent.
        if (current.depth >= CanvasScene::kMaxNestingDepth) {
            qCWarning(lcCanvas) << "[Canvas] elements nested deeper than" << CanvasScene::kMaxNestingDepth
                                << "levels are not drawn";
            continue;
        }
        // Reserved up front, so the nodes stay where they are while their
        // own children are built later.
        current.node->children.reserve(children->size());
        for (std::size_t i = 0; i < children->size(); ++i) {
            Json& child = (*children)[i];
            if (!child.is_object())
                continue;
            SceneNode node;
            // The index is the place in the "children" array, not among the built views. If child
            // 1 of element "3" is hidden, the others are still "3.0" and "3.2", so hiding a view
            // does not rename its siblings.
            if (!buildNode(child, pageId, current.node->indexPath + "." + std::to_string(i), node, folder))
                continue;
            current.node->children.push_back(std::move(node));
            pending.push_back({&child, &current.node->children.back(), current.depth + 1});
        }
    }

    // A second walk is needed because the build stack takes the last child first. Here children
    // are pushed in reverse, so they come off in drawing order. Elements without an "id" are not
    // registered, but their children still are.
    std::vector<const SceneNode*> walk{&root};
    while (!walk.empty()) {
        const SceneNode* node = walk.back();
        walk.pop_back();
        if (auto id = memberText(*node->element, "id"))
            registrations.push_back({pageId, *id, node->element});
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            walk.push_back(&*it);
    }
    return root;
}

// The overlay keeps the default passThrough of false, which is what lets hitTest return it. A
// disabled slider gets one as well, and its node carries the enabled flag.
SceneNode buildSliderOverlay(Json& element, const std::string& pageId, const std::string& indexPath,
                             const std::optional<QString>& folder, std::vector<SceneRegistration>& registrations)
{
    SceneNode node;
    node.role = SceneNode::Role::SliderOverlay;
    node.key = "emu-touch-" + pageId + "-" + indexPath;
    node.indexPath = indexPath;
    node.kind = "slider";
    node.stateKey = shownStateKey(element);
    node.style = ElementStyle(shownStyle(element, node.stateKey), folder);
    node.enabled = attributeOn(element, "Enable");
    const QRectF track = styleRect(node.style);
    // The touch area reaches past the track on every side: a track at (100, 50) sized 200 by 40
    // gives an area at (68, 18) sized 264 by 104.
    node.rect = track.adjusted(-kOverlayMargin, -kOverlayMargin, kOverlayMargin, kOverlayMargin);
    node.element = &element;
    if (auto id = memberText(element, "id"))
        registrations.push_back({pageId, *id, &element});
    return node;
}

} // namespace

SceneNode::~SceneNode()
{
    std::vector<SceneNode> pending = std::move(children);
    while (!pending.empty()) {
        SceneNode last = std::move(pending.back());
        pending.pop_back();
        // Grandchildren move to the flat list before their parent is destroyed, so each nested
        // destructor finds an empty children list and returns at once.
        for (SceneNode& child : last.children)
            pending.push_back(std::move(child));
        last.children.clear();
    }
}

QSizeF CanvasScene::designSize(const Json& document)
{
    return QSizeF(DocValues::numberOr(document, "global_width", 1920), DocValues::numberOr(document, "global_height", 1200));
}

std::optional<QColor> CanvasScene::pageBackgroundColor(const Json* value)
{
    if (!value)
        return QColor(Qt::white);
    const std::string text = DocValues::asText(*value);
    if (text == "transparent")
        return std::nullopt;
    return StyleColors::elementColorFromText(text).value_or(QColor(Qt::white));
}

// With Windows rules, folder "C:\proj" and path "img/bg.png" give "C:\proj\img\bg.png", while
// "C:/bg.png" comes back unchanged. The rules are a parameter, so both branches can run on any
// platform.
QString CanvasScene::joinBackgroundPath(const QString& folder, const QString& path, bool windowsRules)
{
    if (!windowsRules)
        return path.startsWith(QLatin1Char('/')) ? path : folder + QLatin1Char('/') + path;
    const bool unc = path.startsWith(QLatin1String("\\\\"));
    // The size check comes first because it guards the three index reads.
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
    const auto text = memberText(page, "background_image");
    if (!text || text->empty())
        return std::nullopt;
    QString path = QString::fromStdString(*text);
#ifdef Q_OS_WIN
    constexpr bool windowsRules = true;
#else
    constexpr bool windowsRules = false;
#endif
    if (folder)
        path = joinBackgroundPath(*folder, path, windowsRules);
    // A directory or a missing file gives no picture, so the layer keeps just its background
    // colour. The file system is asked on every build.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool CanvasScene::needsSliderTouchOverlay(const Json& element)
{
    return DocValues::textOr(element, "type", "motion") == "slider" && attributeOn(element, "Visible")
        && attributeOn(element, "Touch");
}

SceneLayer CanvasScene::buildPageLayer(Json& page, const Json& document, bool subpage,
                                       std::vector<SceneRegistration>& registrations)
{
    SceneLayer layer;
    layer.pageId = DocValues::textOr(page, "id", "");
    layer.subpage = subpage;
    const QSizeF design = designSize(document);
    // A sub-page without its own numbers sits at the origin in the full design size; each of the
    // four values falls back separately.
    if (subpage)
        layer.rect = QRectF(DocValues::numberOr(page, "x", 0), DocValues::numberOr(page, "y", 0),
                            DocValues::numberOr(page, "width", design.width()),
                            DocValues::numberOr(page, "height", design.height()));
    else
        layer.rect = QRectF(QPointF(0, 0), design);
    layer.backgroundColor = pageBackgroundColor(member(page, "background_color"));
    const std::optional<QString> folder = projectFolder(document);
    layer.backgroundImage = pageBackgroundImage(page, folder);

    // Each z-index is read once: the sort compares every element many times.
    std::vector<std::pair<std::int64_t, Json*>> ordered;
    if (Json* elements = member(page, "elements"); elements && elements->is_array())
        for (Json& element : *elements)
            if (element.is_object())
                ordered.emplace_back(StateHelpers::zIndex(element), &element);
    // Only the z-index is compared, and the sort is stable, so equal values keep their document
    // order. Elements A, B and C with z 2, 1 and 1 are drawn as B, C, A.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json*> sorted;
    sorted.reserve(ordered.size());
    for (const auto& entry : ordered)
        sorted.push_back(entry.second);

    // The index is the place after sorting, hidden elements included, and both loops use it, so an
    // overlay and its slider share one index path. Changing a z-index can therefore change view
    // keys. Overlays register first, so a slider with an "id" appears twice in the registrations.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (needsSliderTouchOverlay(*sorted[i]))
            layer.overlays.push_back(buildSliderOverlay(*sorted[i], layer.pageId, std::to_string(i), folder, registrations));
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (auto node = buildElementTree(*sorted[i], layer.pageId, std::to_string(i), folder, registrations))
            layer.nodes.push_back(std::move(*node));
    return layer;
}

Scene CanvasScene::build(Json& document, const std::optional<std::string>& currentPageId, const OrderedIdSet& openSubpageIds)
{
    Scene scene;
    scene.designSize = designSize(document);
    // An id that finds no page adds no layer, and the sub-pages are still built without a main
    // layer.
    if (currentPageId)
        if (Json* page = PageRefs::findPage(document, *currentPageId))
            scene.layers.push_back(buildPageLayer(*page, document, false, scene.registrations));
    for (const std::string& id : openSubpageIds)
        if (Json* page = PageRefs::findPage(document, id))
            scene.layers.push_back(buildPageLayer(*page, document, true, scene.registrations));
    return scene;
}

// The result points into the scene and holds only while the scene is unchanged. When no view of a
// layer takes the point, the search goes on in the layer below; an empty hit means that no layer
// had one.
SceneHit CanvasScene::hitTest(const Scene& scene, QPointF point)
{
    // Drawing order within a layer is pre-order (a view, then its
    // children); the topmost view is the last one drawn, so the walk goes
    // through the views in reverse and takes the first that holds the point.
    struct Visit {
        const SceneNode* node;
        QPointF origin; // of the enclosing box
        QRectF clip;    // every enclosing box, intersected
    };
    for (auto layer = scene.layers.rbegin(); layer != scene.layers.rend(); ++layer) {
        if (!layer->rect.contains(point))
            continue;
        std::vector<Visit> order;
        std::vector<Visit> pending;
        const auto pushAll = [&pending](const std::vector<SceneNode>& nodes, QPointF origin, QRectF clip) {
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                pending.push_back({&*it, origin, clip});
        };
        pushAll(layer->nodes, layer->rect.topLeft(), layer->rect);
        while (!pending.empty()) {
            const Visit visit = pending.back();
            pending.pop_back();
            // Skipping before the children are pushed takes the whole subtree out of the search.
            if (visit.node->passThrough)
                continue;
            order.push_back(visit);
            const QRectF box = visit.node->rect.translated(visit.origin);
            // The clip shrinks with each level: in a parent spanning x 0 to 100, a child spanning
            // 90 to 140 can be hit only up to 100.
            pushAll(visit.node->children, box.topLeft(), visit.clip.intersected(box));
        }
        // The overlays are drawn above every element view of the layer.
        for (const SceneNode& overlay : layer->overlays)
            order.push_back({&overlay, layer->rect.topLeft(), layer->rect});
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const QRectF box = it->node->rect.translated(it->origin);
            if (box.contains(point) && it->clip.contains(point))
                return {&*layer, it->node};
        }
    }
    return {};
}
