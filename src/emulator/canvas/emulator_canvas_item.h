#pragma once
// The canvas on the screen: a Qt Quick item of the project's design size
// that draws the scene of EmulatorCanvasState and routes pointer input to
// its elements. Each element view and each page layer is an item of its own,
// kept by its view key across rebuilds, so a rebuild after one change
// repaints one item and a view keeps what it loaded (its pictures).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>

#include <QCoroTask>

#include "emulator/scene/canvas_scene.h"
#include "emulator/engine/emulator_canvas.h"
#include "emulator/scene/icon_symbol.h"
#include "emulator/canvas/slider_touch_overlay.h"
#include "services/shell/ui_dispatch.h"

class ActionRunner;
class EmulatorSliderView;
class EmulatorStreamView;
class GroupLayer;
class PaintedSurface;
class PictureTexture;
class QQuickWindow;
class ScrollingViewport;

// A picture a view shows: the path it was asked for, the decoded picture
// (none until the cache has it) and the counter that lets only the newest
// load land.
struct EmulatorViewPicture {
    std::optional<QString> path;
    std::optional<QImage> picture;
    std::uint64_t loads = 0;
};

// One element view: an item of the element's box holding the element's
// decorated box and content (picture, icon, text) on a painted surface of
// its own, and its children, which are child items placed in its box. The
// surface reaches past the box where the text or a texture does, since
// those are not cut off at the element's edge, and renders at the pixels it
// covers on the screen. An element that only shows its pictures (nothing
// drawn over or under them) has no surface: each picture is a texture of
// the decoded picture itself.
class EmulatorElementView : public QQuickItem {
    Q_OBJECT

public:
    explicit EmulatorElementView(QQuickItem* parent = nullptr);
    ~EmulatorElementView() override;

    // Puts the view into `parent` at stacking order `z` (when it is not there).
    void placeIn(QQuickItem* parent, double z);
    // Takes the look of `node`; repaints only when something drawn changed.
    // `styleEdits` is the engine that edits the document's style maps: with
    // it, the style is compared in depth only when the view shows another
    // record, state or kind than before, or the engine edited the record's
    // styles since; without it, always.
    void apply(const SceneNode& node, const IconSymbol::FamilyResolver& fonts, const ActionRunner* styleEdits = nullptr);
    // Texture pixels per design pixel: the canvas's scale on the screen.
    void setRenderScale(double pixelsPerUnit);
    // Draws the element's own look in its box's coordinates.
    void paint(QPainter* painter);

    const std::string& key() const { return _key; }
    const std::string& kind() const { return _kind; }
    const ElementStyle& style() const { return _style; }
    const std::optional<QImage>& imagePicture() const { return _image.picture; }
    const std::optional<QImage>& iconPicture() const { return _icon.picture; }
    // Whether the view and its children are drawn together at the view's
    // opacity (one layer, over all they draw), so the view does not show
    // through its children.
    bool drawnAsGroup() const;
    // The slider drawing of a "slider" element, else none.
    const EmulatorSliderView* sliderView() const { return _slider; }
    // How often the view was drawn (once per tile of its surface).
    std::uint64_t paintCount() const { return _paints; }
    // The surface the element's look is drawn on; none for kinds drawn by
    // an item of their own (slider, stream) and for an element that shows
    // its pictures as textures.
    const PaintedSurface* surface() const { return _surface; }
    // How many of the element's pictures are shown as textures of their
    // decoded pixels (the image, the icon picture).
    int pictureTextureCount() const;
    // The viewport of a "scrolling" element (its content views are placed
    // in its content item), else none.
    ScrollingViewport* viewport() const { return _viewport; }
    // The player view of a "stream" element, else none.
    EmulatorStreamView* streamView() const { return _stream; }

    // Whether the view lies near enough to what its scrolling viewport
    // shows to keep its drawing: a view far outside keeps no surface and no
    // texture, and draws again when it comes near.
    void setNearView(bool near);
    bool nearView() const { return _nearView; }
    // The part of the view's own coordinates that its drawing covers (as
    // last laid out; its box before that).
    QRectF reach() const { return _reach; }

    // The reconcile pass that last met this view.
    std::uint64_t mark() const { return _mark; }
    void setMark(std::uint64_t mark) { _mark = mark; }

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void _loadPicture(EmulatorViewPicture& slot, std::optional<QString> path);
    // Asks the translucent views around this one (and this one) to check
    // their group layer again: what they cover changed.
    void _groupBoundsChanged();
    // Sizes the surface to what the element draws and repaints it, or shows
    // the pictures as textures when they are all the element draws.
    void _repaint();
    // Shows the loaded pictures as textures: false when the element draws
    // more than them, or a picture is too large for one texture here.
    bool _showAsTextures(const QImage* image, const QImage* icon);
    void _dropTextures();
    // Tells the views in the viewport's content whether they lie near what
    // it shows; `force` after the content or the viewport changed, else
    // only once the offset moved far enough since the last time.
    void _checkViewportReach(bool force);
    QCoro::Task<> _loadAsync(EmulatorViewPicture* slot, std::uint64_t load, QString path);

    std::uint64_t _mark = 0;
    bool _placed = false;
    bool _zSet = false;
    double _placedZ = 0;
    QRectF _placedRect;
    double _placedOpacity = 1;
    std::string _key;
    std::string _kind;
    ElementStyle _style{Json::object()};
    bool _styled = false;
    // Where the look came from: the record, its state, and the engine's
    // style-edit count when the look was last known to match the document.
    const Json* _lookElement = nullptr;
    std::string _lookState;
    std::uint64_t _lookCheckedAt = 0;
    BoxDecoration _decoration;
    std::optional<QString> _glyph;
    EmulatorViewPicture _image;
    EmulatorViewPicture _icon;
    IconSymbol::FamilyResolver _fonts;
    double _renderScale = 1;
    PaintedSurface* _surface = nullptr;
    PictureTexture* _imageTexture = nullptr;
    PictureTexture* _iconTexture = nullptr;
    bool _nearView = true;
    QRectF _reach;
    // A viewport's: the offset at the last check of its content, and
    // whether a check waits for the next polish.
    std::optional<QPointF> _checkedAt;
    bool _checkPending = false;
    // Translucent with children: drawn as one group where the layer can be,
    // through the group item that then holds this view.
    bool _groupWanted = false;
    GroupLayer* _group = nullptr;
    bool _realigning = false;
    // The slider drawing of a "slider" element (a child item).
    EmulatorSliderView* _slider = nullptr;
    ScrollingViewport* _viewport = nullptr;
    // Kept while the element view lives, so a playing stream survives the
    // canvas rebuilds.
    EmulatorStreamView* _stream = nullptr;
    std::uint64_t _paints = 0;
};

// A page or sub-page layer: its background colour and picture below the
// element views of the page, which are its child items. The colour is a
// rectangle of the scene graph and the picture a texture of the decoded
// picture; only a picture too large for one texture here is painted (with
// the colour) on a surface.
class EmulatorLayerView : public QQuickItem {
    Q_OBJECT

public:
    explicit EmulatorLayerView(QQuickItem* parent = nullptr);

    void apply(const SceneLayer& layer);
    // Texture pixels per design pixel: the canvas's scale on the screen.
    void setRenderScale(double pixelsPerUnit);
    void paint(QPainter* painter);

    const std::optional<QImage>& backgroundPicture() const { return _background.picture; }
    // The surface the background is painted on; none while the colour and
    // the picture are shown by the scene graph itself.
    const PaintedSurface* surface() const { return _surface; }
    // Whether the background picture is shown as a texture of its pixels.
    bool showsPictureTexture() const;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QCoro::Task<> _loadAsync(std::uint64_t load, QString path);

    void _repaint();
    // The colour the layer's own rectangle fills it with: none while the
    // surface paints the whole background.
    std::optional<QColor> _filled;
    PictureTexture* _pictureTexture = nullptr;

    std::optional<QColor> _colour;
    bool _applied = false;
    double _renderScale = 1;
    PaintedSurface* _surface = nullptr;
    // The page the layer shows ("" for a page without an id).
    std::string _pageId;
    // When the page's picture changes path, the old one stays shown while
    // the new one is being decoded; it goes when the decode fails or the
    // layer shows another page.
    EmulatorViewPicture _background;
};

// The paint node of an item that is a plain rectangle of one colour (the
// canvas and the running screen are black, a layer its background colour).
QSGNode* filledRectangleNode(QQuickItem& item, QSGNode* old, const QColor& colour);
QSGNode* blackRectangleNode(QQuickItem& item, QSGNode* old);

class EmulatorCanvas : public QQuickItem {
    Q_OBJECT

public:
    // Creates the canvas's live state; the running screen wires it to its
    // engine and registry. Called once, when the canvas is built.
    using StateFactory = std::function<EmulatorCanvasState&(EmulatorCanvasState::Hooks)>;

    explicit EmulatorCanvas(QQuickItem* parent = nullptr);
    ~EmulatorCanvas() override;

    // Builds the live state with this item's drawing hooks and starts the
    // project (its first page is chosen after the first frame). `release`
    // is called when the canvas goes.
    void attach(const StateFactory& create, std::function<void()> release);
    EmulatorCanvasState* state() const { return _state; }

    // The family to draw a font name with; when empty, the font registry's
    // (ProjectFonts::drawingFamily).
    void setFontResolver(IconSymbol::FamilyResolver resolver) { _fonts = std::move(resolver); }

    // Asks for a rebuild before the next frame; several requests make one.
    void scheduleRebuild();
    // Builds the scene and brings the items in line with it at once.
    void rebuildNow();
    // Brings the items in line with `scene` (a frame of this canvas's state):
    // views are matched by their keys; only those whose look changed repaint.
    void reconcile(Scene scene);

    // Runs `callback` once, after the next frame has been drawn (or when the
    // canvas goes, whichever comes first).
    void addEndOfFrameCallback(std::function<void()> callback);
    QCoro::Task<> afterNextFrame();

    const Scene& scene() const { return _scene; }
    // Texture pixels per design pixel the views render at: the canvas's
    // scale on the screen (its own and its ancestors').
    double renderScale() const { return _renderScale; }
    EmulatorElementView* viewForKey(const std::string& key) const;
    std::size_t viewCount() const;

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Pointer {
        // The element the pointer went down on; none when it went down on
        // nothing pressable or on a disabled element.
        Json* element = nullptr;
        // A slider overlay the pointer went down on: its layer, key and
        // where its box starts on the canvas. Looked up again on every event,
        // since a rebuild may have removed it.
        std::optional<std::size_t> overlayLayer;
        std::string overlayKey;
        QPointF overlayOrigin;
        // The viewports under the pointer, innermost first, on the layer it
        // went down on; the one that took the pointer for scrolling, when
        // one did (then the element press has been let go).
        std::size_t layer = 0;
        std::vector<std::string> viewports;
        std::string scroller;
    };

    // A slider overlay node and the keys of the viewports it is shown in.
    struct OverlayEntry {
        const SceneNode* node;
        std::shared_ptr<const std::vector<std::string>> viewports;
    };

    void _reconcile();
    EmulatorElementView* _createView();
    // Takes the canvas's scale on the screen and renders every view anew
    // when it changed.
    void _updateRenderScale();
    void _reconcileOverlays(std::size_t layerIndex, const std::vector<OverlayEntry>& entries);
    ScrollingViewport* _viewportFor(std::size_t layerIndex, const std::string& key) const;
    EmulatorSliderTouchOverlay* _overlay(const Pointer& pointer) const;
    void _pointerMove(int id, QPointF point);
    void _pointerDown(int id, QPointF point, bool accepted);
    void _pointerUp(int id, bool cancelled = false);
    void _cancelAll(bool touch);
    QPointF _scrollOffset(const std::string& key) const;
    QCoro::Task<> _preload(const Json& page, std::optional<QString> folder);

    EmulatorCanvasState* _state = nullptr;
    std::function<void()> _release;
    IconSymbol::FamilyResolver _fonts;
    Scene _scene;
    // Scenes replaced since the event loop last turned, freed on its next turn.
    std::vector<Scene> _retiredScenes;
    std::vector<EmulatorLayerView*> _layers;
    // The element views of each layer by view key.
    std::vector<std::unordered_map<std::string, EmulatorElementView*>> _views;
    std::uint64_t _reconcilePass = 0;
    double _renderScale = 1;
    // The live touch overlays of the sliders of each layer by view key.
    std::vector<std::unordered_map<std::string, std::unique_ptr<EmulatorSliderTouchOverlay>>> _overlays;
    // Active pointers: the mouse is -1, touch points by their id.
    std::unordered_map<int, Pointer> _pointers;
    // Work waiting for this canvas's next frame; what still waits when the
    // canvas goes runs then.
    FrameQueue _frames{FrameQueue::WithoutFrames::Wait};
    bool _rebuildPending = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
