#pragma once
// The scene of one canvas frame: which layers are drawn (the current page,
// then the open sub-pages), which element views they hold in which order,
// where each view sits, how opaque it is and whether it takes pointer
// events. Built by pure functions from the working document, so tests can
// check the composition without a window; the canvas item turns it into
// Qt Quick items keyed by the view keys.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "common/doc_values.h"
#include "emulator/scene/element_widgets.h"
#include "emulator/document/ordered_id_set.h"

struct SceneScroll;

struct SceneNode {
    enum class Role {
        Element,       // an element view
        SliderOverlay, // the touch overlay above a slider
    };

    Role role = Role::Element;
    // "emu-" + page id + "-" + index path, or "emu-touch-" + … for an overlay.
    std::string key;
    // The place in the page: "3", "3.0" for a child, "3.scroll-2" inside a
    // viewport.
    std::string indexPath;
    // The element's "type", "motion" when absent.
    std::string kind;
    // Design pixels, relative to the enclosing layer, parent element or
    // viewport content.
    QRectF rect;
    // 1 means drawn plainly; below 1 the view and its children are drawn at
    // this opacity (never below 0.01).
    double opacity = 1;
    bool enabled = true;
    bool touchable = true;
    // A plain element ("button", "motion", anything but slider, stream and
    // scrolling): takes every pointer event in its box and, when enabled,
    // runs its press and release lists.
    bool pressable = false;
    // The view and its children let every pointer event through.
    bool passThrough = false;
    // The page the element belongs to, as used in its key and registration:
    // inside a viewport, the shown page's id.
    std::string pageId;
    // The live record of the working document.
    Json* element = nullptr;
    // The shown state's key and its style (a copy of the state's map).
    std::string stateKey;
    ElementStyle style{Json::object()};
    std::vector<SceneNode> children;
    // Set for every element of kind "scrolling": what its viewport shows
    // (empty content when the page reference finds nothing to show).
    std::unique_ptr<SceneScroll> scroll;

    SceneNode() = default;
    SceneNode(SceneNode&&) noexcept = default;
    SceneNode& operator=(SceneNode&&) noexcept = default;
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;
    // Frees nested children and viewport contents without recursion:
    // elements may nest thousands of levels deep.
    ~SceneNode();
};

// The content of a scrolling viewport: another page of the project shown
// 1:1 inside the scrolling element's box, drawn behind the element's
// children and clipped to its box.
struct SceneScroll {
    // The shown page's canonical id; "" when the viewport is empty.
    std::string shownPageId;
    // The shown page's "width" by "height" (100 each when absent); 0 by 0
    // when empty.
    QSizeF contentSize{0, 0};
    // Scroll directions from "Type Scrolling": at least one is set.
    bool vertical = true;
    bool horizontal = false;
    // The viewport adds scrollbars of its own ("Scrollbar Visible" not "0").
    bool scrollbars = true;
    // Filled over the whole content below its elements; none when empty or
    // "transparent".
    std::optional<QColor> backgroundColor;
    // The shown page's element views in z order, then its slider overlays
    // above them, placed relative to the content's top-left corner.
    std::vector<SceneNode> nodes;
    std::vector<SceneNode> overlays;

    // The size the content takes inside the scroll views of a viewport of
    // `viewportSize`: a vertical-only viewport lends its width (the page's
    // width does not count) and scrolls over the page's height, a
    // horizontal-only one lends its height and scrolls over the page's
    // width, and with both directions the content keeps the page's size.
    QSizeF scrollContentSize(QSizeF viewportSize) const;
};

struct SceneLayer {
    // The page id used in view keys ("" when the page has none).
    std::string pageId;
    bool subpage = false;
    // Design pixels on the canvas; the main layer covers the canvas.
    QRectF rect;
    // Page background: a colour (white by default, none for "transparent")
    // and a picture stretched over the layer when its file exists.
    std::optional<QColor> backgroundColor;
    std::optional<QString> backgroundImage;
    // Element views in z order, then the slider overlays above them all.
    std::vector<SceneNode> nodes;
    std::vector<SceneNode> overlays;

    // Whether the background paints anything: a colour that is not fully
    // transparent, or a picture. Such a background takes the pointer where
    // no view of the layer does.
    bool drawsBackground() const { return (backgroundColor && backgroundColor->alpha() > 0) || backgroundImage; }
};

// An element the canvas registers with the element registry after a build.
struct SceneRegistration {
    std::string pageId;
    std::string elementId;
    Json* element = nullptr;
};

struct Scene {
    // The canvas's layout size (CanvasScene::layoutSize).
    QSizeF designSize{1920, 1200};
    std::vector<SceneLayer> layers;
    std::vector<SceneRegistration> registrations;
    // The canonical ids of the pages shown inside scrolling viewports, in
    // the order the build met them.
    OrderedIdSet viewportSubpageIds;
};

// Where a pointer lands: the view that takes the event, or none.
struct SceneHit {
    const SceneLayer* layer = nullptr;
    const SceneNode* node = nullptr;
    // Where the hit view's box starts on the canvas (design pixels), with
    // the layer's place, the enclosing boxes and the scroll offsets applied.
    QPointF origin;
    // The scrolling views whose content holds the hit view, outermost first.
    std::vector<const SceneNode*> viewports;
};

namespace CanvasScene {

// Children nested deeper than this below a page's element are not drawn: no
// project needs more, and a view tree thousands of levels deep would
// exhaust the stack of the drawing code.
// Viewports count as one level too: the content of a viewport at depth d
// starts at depth d + 1, and a viewport already at this depth stays empty.
// That bounds chains of pages each showing the next.
inline constexpr int kMaxNestingDepth = 100;

// Element views built inside viewports of one page layer, at most. Pages that
// show several other pages each multiply the views; past this budget,
// further viewports stay empty (their content is all or nothing).
inline constexpr std::size_t kMaxViewportViews = 50000;

// Scroll directions of a "Type Scrolling" text (trimmed, case ignored):
// vertical for "vertical", "all", "both" and "", horizontal for
// "horizontal", "all" and "both"; any other text scrolls vertically.
struct ScrollDirections {
    bool vertical = true;
    bool horizontal = false;
};
ScrollDirections scrollDirections(std::string_view text);

// The design size: "global_width" and "global_height" when they are
// numbers, else 1920 by 1200.
QSizeF designSize(const Json& document);

// The size the canvas is laid out and drawn at: the design size, where a
// side that is no size at all (0, negative, not finite) is replaced by 1920
// or 1200 and a side beyond DrawBounds::kMaxItemCoord is cut back to it. The
// canvas item, its scale and the main layer all use this one size.
QSizeF layoutSize(const Json& document);

// Composes one frame: the current page's layer (when the id finds a page),
// then a layer for every open sub-page that still resolves, in opening
// order. Writes each built element's shown state back to "current_state",
// as the canvas does on every build.
Scene build(Json& document, const std::optional<std::string>& currentPageId, const OrderedIdSet& openSubpageIds);

// One page's layer; its registrations and the pages its viewports show go
// into `scene`.
SceneLayer buildPageLayer(Json& page, Json& document, bool subpage, Scene& scene);

// The page background colour: white when absent, none for "transparent",
// else the element colour grammar, white when that yields nothing.
std::optional<QColor> pageBackgroundColor(const Json* value);

// The background picture path when its file exists. On Windows a relative
// path (not starting with two backslashes or a drive letter, ":" and a
// slash) is joined to the project folder with a backslash after every "/"
// became one; elsewhere a path not starting with "/" is joined with "/".
std::optional<QString> pageBackgroundImage(const Json& page, const std::optional<QString>& projectFolder);
QString joinBackgroundPath(const QString& folder, const QString& path, bool windowsRules);

// Whether a top-level element gets a slider touch overlay.
bool needsSliderTouchOverlay(const Json& element);

// The scroll offset (content x, content y) of the viewport keyed `viewKey`.
using ScrollOffsets = std::function<QPointF(const std::string& viewKey)>;

// The view that takes a pointer event at `point` (design pixels): the
// topmost in drawing order that is not pass-through, whose box and every
// enclosing box (its layer, its parent elements, its viewports) hold the
// point. Views that pass events through are skipped with their children.
// Where no view of a layer holds the point, a layer that draws a background
// there takes it (a hit with a layer and no node); a layer that draws none
// lets it through to the layers below.
// Inside a viewport the content (its views, then its overlays above them)
// sits at the viewport's box minus the viewport's offset; where no content
// view takes the point, the scrolling view itself is hit.
SceneHit hitTest(const Scene& scene, QPointF point, const ScrollOffsets& offsets);
// The same with every viewport scrolled to its start.
SceneHit hitTest(const Scene& scene, QPointF point);

} // namespace CanvasScene
