#pragma once
// The scene of one canvas frame: which layers are drawn (the current page,
// then the open sub-pages), which element views they hold in which order,
// where each view sits, how opaque it is and whether it takes pointer
// events. Built by pure functions from the working document, so tests can
// check the composition without a window; the canvas item turns it into
// Qt Quick items keyed by the view keys.

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QLoggingCategory>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "emulator/doc_values.h"
#include "emulator/element_widgets.h"
#include "emulator/ordered_id_set.h"

Q_DECLARE_LOGGING_CATEGORY(lcCanvas) // [Canvas]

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
    // Design pixels, relative to the enclosing layer or parent element.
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
    // The live record of the working document.
    Json* element = nullptr;
    // The shown state's key and its style (a copy of the state's map).
    std::string stateKey;
    ElementStyle style{Json::object()};
    std::vector<SceneNode> children;

    SceneNode() = default;
    SceneNode(SceneNode&&) noexcept = default;
    SceneNode& operator=(SceneNode&&) noexcept = default;
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;
    // Frees nested children without recursion: elements may nest thousands
    // of levels deep.
    ~SceneNode();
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
};

// An element the canvas registers with the element registry after a build.
struct SceneRegistration {
    std::string pageId;
    std::string elementId;
    Json* element = nullptr;
};

struct Scene {
    QSizeF designSize{1920, 1200};
    std::vector<SceneLayer> layers;
    std::vector<SceneRegistration> registrations;
};

// Where a pointer lands: the view that takes the event, or none.
struct SceneHit {
    const SceneLayer* layer = nullptr;
    const SceneNode* node = nullptr;
};

namespace CanvasScene {

// Children nested deeper than this below a page's element are not drawn: no
// project needs more, and a view tree thousands of levels deep would
// exhaust the stack of the drawing code.
inline constexpr int kMaxNestingDepth = 100;

// The design size: "global_width" and "global_height" when they are
// numbers, else 1920 by 1200.
QSizeF designSize(const Json& document);

// Composes one frame: the current page's layer (when the id finds a page),
// then a layer for every open sub-page that still resolves, in opening
// order. Writes each built element's shown state back to "current_state",
// as the canvas does on every build.
Scene build(Json& document, const std::optional<std::string>& currentPageId, const OrderedIdSet& openSubpageIds);

// One page's layer (exposed for tests and for viewports).
SceneLayer buildPageLayer(Json& page, const Json& document, bool subpage, std::vector<SceneRegistration>& registrations);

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

// The view that takes a pointer event at `point` (design pixels): the
// topmost in drawing order that is not pass-through, whose box and every
// enclosing box (its layer, its parent elements) hold the point. Views that
// pass events through are skipped with their children.
SceneHit hitTest(const Scene& scene, QPointF point);

} // namespace CanvasScene
