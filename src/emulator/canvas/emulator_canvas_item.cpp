#include "emulator/canvas/emulator_canvas_item.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include "common/awaiters.h"
#include "common/detached_task.h"
#include "common/log.h"
#include "emulator/scene/draw_bounds.h"
#include "emulator/canvas/element_painter.h"
#include "emulator/canvas/group_layer.h"
#include "emulator/canvas/painted_surface.h"
#include "emulator/canvas/picture_texture.h"
#include "emulator/engine/action_runner.h"
#include "emulator/engine/image_cache.h"
#include "emulator/canvas/scrolling_element.h"
#include "emulator/canvas/slider_view_item.h"
#include "emulator/canvas/stream_widget.h"

namespace {

// Tasks nobody waits for: a failing preload or page operation is logged by
// the canvas state; anything else that escapes is logged here.
constexpr DetachedTask::Log kDetached{lcCanvas, "[Canvas]"};

QCoro::Task<> nothing()
{
    co_return;
}

// The picture at `path` from the image cache; nothing when it is missing or
// does not decode (a view then simply shows nothing for it).
QCoro::Task<std::optional<QImage>> pictureOrNothing(QString path)
{
    try {
        auto lookup = EmulatorImageCache::instance().imageForPath(path);
        co_return co_await std::move(lookup);
    } catch (const EmulatorImageError& error) {
        qCDebug(lcCanvas).noquote() << "[Canvas]" << error.what();
    }
    co_return std::nullopt;
}

} // namespace

// ---- element view ----

EmulatorElementView::EmulatorElementView(QQuickItem* parent)
    : QQuickItem(parent)
{
}

EmulatorElementView::~EmulatorElementView()
{
    // The group item holds this view; it goes with it.
    if (_group) {
        setParentItem(nullptr);
        delete _group;
    }
}

void EmulatorElementView::placeIn(QQuickItem* parent, double z)
{
    // The item's own parent, not a remembered pointer: a viewport's content
    // item may have gone and another been made at the same address. A view
    // drawn as a group is placed by its group item.
    QQuickItem* placed = _group ? static_cast<QQuickItem*>(_group) : this;
    if (placed->parentItem() != parent) {
        placed->setParentItem(parent);
        if (_group)
            polish();
    }
    if (z != _placedZ || !_zSet) {
        placed->setZ(z);
        _placedZ = z;
        _zSet = true;
    }
}

void EmulatorElementView::apply(const SceneNode& node, const IconSymbol::FamilyResolver& fonts,
                                const ActionRunner* styleEdits)
{
    if (_key != node.key)
        _key = node.key;
    // The geometry last applied is kept beside the style, so an unchanged
    // view is passed over without touching the item's own state.
    const QRectF rect = DrawBounds::boundedItemRect(node.rect);
    const bool resized = !_placed || rect.size() != _placedRect.size();
    if (!_placed || rect != _placedRect || node.opacity != _placedOpacity) {
        const bool moved = _placed && rect.topLeft() != _placedRect.topLeft();
        _placed = true;
        _placedRect = rect;
        _placedOpacity = node.opacity;
        setSize(rect.size());
        if (_group) {
            polish();
        } else {
            setPosition(rect.topLeft());
            setOpacity(node.opacity);
        }
        _groupBoundsChanged();
        // The surfaces below now fall across the screen's pixels elsewhere.
        if (moved && !_group)
            PaintedSurfaces::realignBelow(*this);
    }

    // A translucent view is drawn with its children (or a viewport's
    // content) as one group, so the view's own colour does not shine through
    // them. Laid out before the frame, when the children are in place.
    const bool group =
        node.opacity < 1 && (!node.children.empty() || (node.scroll && !node.scroll->nodes.empty()));
    if (group || _groupWanted) {
        _groupWanted = group;
        polish();
    }

    // A slider draws from its whole record (its value and both states), not
    // from the shown state alone, so it is brought up to date every time.
    if (node.kind == "slider" && node.element) {
        if (!_slider) {
            _slider = new EmulatorSliderView(this);
            // Below the element's children.
            _slider->setZ(-1);
        }
        _slider->setRenderScale(_renderScale);
        const QRectF before(_slider->position(), _slider->size());
        _slider->apply(*node.element, node.style.projectFolder(), rect.size());
        if (before != QRectF(_slider->position(), _slider->size()))
            _groupBoundsChanged();
    } else if (_slider) {
        delete _slider;
        _slider = nullptr;
    }

    // A scrolling element's viewport fills its box, above the decoration and
    // below the element's children.
    if (node.kind == "scrolling" && node.scroll) {
        if (!_viewport) {
            // Above the element's own drawing (a child below 0 would be
            // drawn under it), below its children, which start at 1.
            _viewport = new ScrollingViewport(this);
            _viewport->setZ(0);
            connect(_viewport, &ScrollingViewport::offsetChanged, this, [this] { _checkViewportReach(false); });
        }
        _viewport->setSize(rect.size());
        _viewport->configure(node.scroll->vertical, node.scroll->horizontal, node.scroll->scrollbars,
                             node.scroll->contentSize, node.scroll->backgroundColor);
        // The content is reconciled after this view: checked before the
        // frame, when it is in place.
        _checkPending = true;
        polish();
    } else if (_viewport) {
        delete _viewport;
        _viewport = nullptr;
    }

    // A stream element's player view draws the whole element (its
    // decoration too) and keeps its player while the address stays.
    if (node.kind == "stream") {
        if (!_stream) {
            _stream = new EmulatorStreamView(this);
            _stream->setZ(-1);
        }
        _stream->setSize(rect.size());
        _stream->update(node.style.streamUrl(), node.style, node.enabled);
    } else if (_stream) {
        delete _stream;
        _stream = nullptr;
    }

    // The same record in the same state, its styles not edited since the
    // look was last checked: the style map is the one the view has. Known
    // without walking the map; walking every view's map was the largest part
    // of a reconcile after one element's change.
    const std::uint64_t editCount = styleEdits ? styleEdits->styleEditCount() : 0;
    const bool knownSame = styleEdits && node.element && node.element == _lookElement && node.stateKey == _lookState
        && (editCount == _lookCheckedAt || styleEdits->lastStyleEdit(node.element) <= _lookCheckedAt);
    _lookElement = node.element;
    _lookState = node.stateKey;
    _lookCheckedAt = editCount;
    if (_styled && node.kind == _kind && (knownSame || node.style.styleMap() == _style.styleMap())) {
        if (resized)
            _repaint();
        return;
    }
    _styled = true;
    _kind = node.kind;
    _style = node.style;
    _fonts = fonts;
    const bool plain = _kind != "slider" && _kind != "stream" && _kind != "scrolling";
    _glyph.reset();
    _decoration = _style.toDecoration();
    std::optional<QString> imagePath;
    std::optional<QString> iconPath;
    if (plain) {
        imagePath = _style.imagePath();
        iconPath = _style.iconPath();
        if (!iconPath)
            _glyph = _style.iconGlyph();
    }
    _loadPicture(_image, imagePath);
    _loadPicture(_icon, iconPath);
    _repaint();
}

void EmulatorElementView::setRenderScale(double pixelsPerUnit)
{
    if (pixelsPerUnit == _renderScale)
        return;
    _renderScale = pixelsPerUnit;
    if (_slider)
        _slider->setRenderScale(pixelsPerUnit);
    if (_styled)
        _repaint();
    if (_groupWanted)
        polish();
}

void EmulatorElementView::_repaint()
{
    // Sliders and streams draw through items of their own.
    if (_kind == "slider" || _kind == "stream") {
        delete _surface;
        _surface = nullptr;
        _dropTextures();
        return;
    }
    const QImage* image = _image.picture ? &*_image.picture : nullptr;
    const QImage* icon = _icon.picture ? &*_icon.picture : nullptr;
    const QRectF bounds = ElementPainter::drawingBounds(_style, _kind, size(), image, icon, _glyph, _fonts);
    _reach = bounds;
    if (!_nearView) {
        delete _surface;
        _surface = nullptr;
        _dropTextures();
        return;
    }
    if (_showAsTextures(image, icon)) {
        delete _surface;
        _surface = nullptr;
        return;
    }
    _dropTextures();
    if (!_surface) {
        _surface = new PaintedSurface(
            this, [this](QPainter& painter) { paint(&painter); }, [this] { _groupBoundsChanged(); });
        // Above a stream's or slider's item, below a viewport (0) and the
        // element's children (from 1).
        _surface->setZ(-0.5);
    }
    _surface->setArea(bounds, _renderScale);
    _surface->repaint();
}

void EmulatorElementView::setNearView(bool near)
{
    if (near == _nearView)
        return;
    _nearView = near;
    if (_styled)
        _repaint();
}

void EmulatorElementView::_checkViewportReach(bool force)
{
    if (!_viewport)
        return;
    const QPointF offset = _viewport->offset();
    const QSizeF side = _viewport->size();
    // Views within one viewport's size of what it shows keep their drawing,
    // so a scroll finds them drawn; the content is walked again once the
    // offset moved by a quarter of that.
    if (!force && _checkedAt && std::abs(offset.x() - _checkedAt->x()) < side.width() / 4
        && std::abs(offset.y() - _checkedAt->y()) < side.height() / 4)
        return;
    _checkedAt = offset;
    QQuickItem* content = _viewport->contentItem();
    const QRectF near(offset - QPointF(side.width(), side.height()), side * 3);
    // Without recursion: views nest as deep as the scene allows.
    const QList<QQuickItem*> top = content->childItems();
    std::vector<QQuickItem*> pending(top.begin(), top.end());
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        auto* view = qobject_cast<EmulatorElementView*>(item);
        if (view) {
            const QRectF reach = view->reach().isEmpty() ? view->boundingRect() : view->reach();
            view->setNearView(near.intersects(view->mapRectToItem(content, reach)));
        }
        for (QQuickItem* child : item->childItems())
            // A viewport inside checks its own content.
            if (!view || child != view->viewport())
                pending.push_back(child);
    }
}

bool EmulatorElementView::_showAsTextures(const QImage* image, const QImage* icon)
{
    if (!ElementPainter::drawsOnlyPictures(_style, _kind, _decoration, icon, _glyph))
        return false;
    for (const QImage* picture : {image, icon})
        if (picture && !picture->isNull() && !PictureTexture::fitsOneTexture(window(), picture->size()))
            return false;
    // Bottom to top as the painted path draws them, where the surface would
    // be: below a viewport (0) and the element's children (from 1).
    const Json& styles = _style.styleMap();
    PictureTexture::showIn(_imageTexture, *this, -0.5, image,
                           image ? ElementPainter::placeTexture(*image, "image", styles, size()) : QRectF());
    PictureTexture::showIn(_iconTexture, *this, -0.4, icon,
                           icon ? ElementPainter::placeTexture(*icon, "icon", styles, size()) : QRectF());
    // What the view draws may have moved.
    _groupBoundsChanged();
    return true;
}

void EmulatorElementView::_dropTextures()
{
    if (!_imageTexture && !_iconTexture)
        return;
    delete _imageTexture;
    _imageTexture = nullptr;
    delete _iconTexture;
    _iconTexture = nullptr;
    _groupBoundsChanged();
}

int EmulatorElementView::pictureTextureCount() const
{
    return (_imageTexture && _imageTexture->showsPicture() ? 1 : 0)
           + (_iconTexture && _iconTexture->showsPicture() ? 1 : 0);
}

void EmulatorElementView::_groupBoundsChanged()
{
    for (QQuickItem* item = this; item; item = item->parentItem())
        if (auto* view = qobject_cast<EmulatorElementView*>(item); view && view->_groupWanted && !view->_realigning)
            view->polish();
}

bool EmulatorElementView::drawnAsGroup() const
{
    return _group && _group->layerEnabled();
}

void EmulatorElementView::updatePolish()
{
    if (std::exchange(_checkPending, false))
        _checkViewportReach(true);
    // Asked for by a viewport's check alone: no group to lay out.
    if (!_groupWanted && !_group)
        return;
    QQuickItem* host = _group ? _group->parentItem() : parentItem();
    bool group = _groupWanted && host && GroupLayer::layersWork(window());
    if (group && !_group) {
        _group = new GroupLayer(host);
        // Owned by this view, not by the host: the host may go first.
        _group->setParent(this);
        _group->setZ(_placedZ);
        // Right above this view among its siblings, as the view was.
        _group->stackAfter(this);
        setParentItem(_group);
    }
    if (group)
        group = _group->layOut(*this, _placedRect.topLeft(), GroupLayer::drawnArea(*this), _placedOpacity);
    if (group)
        setOpacity(1);
    if (!group && _group) {
        GroupLayer* layer = std::exchange(_group, nullptr);
        setParentItem(layer->parentItem());
        if (parentItem())
            stackAfter(layer);
        delete layer;
        setZ(_placedZ);
        setScale(1);
        setPosition(_placedRect.topLeft());
        setOpacity(_placedOpacity);
    }
    // Where the group put this view, the surfaces below are on the pixel
    // grid again. What they now cover is this layout's doing: it does not
    // ask for another.
    _realigning = true;
    PaintedSurfaces::realignBelow(*this);
    _realigning = false;
}

void EmulatorElementView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Whether a picture fits one texture depends on the window's renderer.
    if (change == ItemSceneChange && value.window && _styled && (_image.picture || _icon.picture))
        _repaint();
    // The group covers whole device pixels of the window.
    if (change == ItemDevicePixelRatioHasChanged && _groupWanted)
        polish();
}

void EmulatorElementView::_loadPicture(EmulatorViewPicture& slot, std::optional<QString> path)
{
    if (slot.path == path)
        return;
    slot.path = path;
    ++slot.loads;
    slot.picture.reset();
    if (!path)
        return;
    EmulatorImageCache& cache = EmulatorImageCache::instance();
    slot.picture = cache.imageForPathSync(*path);
    if (slot.picture)
        return;
    DetachedTask::run(_loadAsync(&slot, slot.loads, *path), kDetached);
}

QCoro::Task<> EmulatorElementView::_loadAsync(EmulatorViewPicture* slot, std::uint64_t load, QString path)
{
    QPointer<EmulatorElementView> self(this);
    auto lookup = pictureOrNothing(std::move(path));
    std::optional<QImage> picture = co_await std::move(lookup);
    if (!self || slot->loads != load || !picture)
        co_return;
    slot->picture = std::move(picture);
    // The picture's size may move its placement past the box.
    _repaint();
}

void EmulatorElementView::paint(QPainter* painter)
{
    ++_paints;
    // A slider's and a stream's look is their own item's.
    if (_kind == "slider" || _kind == "stream")
        return;
    const QImage* image = _image.picture ? &*_image.picture : nullptr;
    const QImage* icon = _icon.picture ? &*_icon.picture : nullptr;
    ElementPainter::paintElement(*painter, _style, _kind, size(), _decoration, image, icon, _glyph, _fonts);
}

// ---- layer view ----

EmulatorLayerView::EmulatorLayerView(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void EmulatorLayerView::setRenderScale(double pixelsPerUnit)
{
    if (pixelsPerUnit == _renderScale)
        return;
    _renderScale = pixelsPerUnit;
    if (_applied && _surface)
        _repaint();
}

void EmulatorLayerView::_repaint()
{
    const QImage* picture = _background.path && _background.picture ? &*_background.picture : nullptr;
    const bool asTexture = !picture || picture->isNull() || PictureTexture::fitsOneTexture(window(), picture->size());
    const std::optional<QColor> fill = asTexture && _colour && _colour->alpha() > 0 ? _colour : std::nullopt;
    // The rectangle follows the layer's size too.
    _filled = fill;
    update();
    if (asTexture) {
        delete _surface;
        _surface = nullptr;
        // Over the colour (the layer's own), below the element views of
        // the page (from 1); stretched over the whole layer, as the painted
        // background is.
        PictureTexture::showIn(_pictureTexture, *this, 0, picture,
                               QRectF(QPointF(0, 0), DrawBounds::boundedSize(size())));
        return;
    }
    delete _pictureTexture;
    _pictureTexture = nullptr;
    if (!_surface) {
        _surface = new PaintedSurface(this, [this](QPainter& painter) { paint(&painter); });
        // Below the element views of the page.
        _surface->setZ(-1);
    }
    _surface->setArea(QRectF(QPointF(0, 0), size()), _renderScale);
    _surface->repaint();
}

bool EmulatorLayerView::showsPictureTexture() const
{
    return _pictureTexture && _pictureTexture->showsPicture();
}

QSGNode* EmulatorLayerView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (!_filled || !(width() > 0 && height() > 0)) {
        delete old;
        return nullptr;
    }
    return filledRectangleNode(*this, old, *_filled);
}

void EmulatorLayerView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Whether the picture fits one texture depends on the window's renderer.
    if (change == ItemSceneChange && value.window && _applied && _background.picture)
        _repaint();
}

void EmulatorLayerView::apply(const SceneLayer& layer)
{
    const QRectF rect = DrawBounds::boundedItemRect(layer.rect);
    const QSizeF oldSize = size();
    const bool moved = _applied && rect.topLeft() != position();
    setPosition(rect.topLeft());
    setSize(rect.size());
    if (moved)
        PaintedSurfaces::realignBelow(*this);
    bool changed = !_applied || oldSize != rect.size() || _colour != layer.backgroundColor;
    // The view of a layer index is reused for whatever page that layer shows
    // next: another page's picture must never stand in for this one's.
    const bool samePage = _applied && _pageId == layer.pageId;
    _applied = true;
    _pageId = layer.pageId;
    _colour = layer.backgroundColor;
    if (!samePage) {
        changed = changed || _background.picture.has_value();
        _background.picture.reset();
        _background.path.reset();
    }
    if (_background.path != layer.backgroundImage) {
        _background.path = layer.backgroundImage;
        ++_background.loads;
        if (!layer.backgroundImage) {
            changed = changed || _background.picture.has_value();
            _background.picture.reset();
        } else {
            // Shown at once when the cache has it; otherwise the page's
            // previous picture stays until the new one has been decoded.
            if (auto cached = EmulatorImageCache::instance().imageForPathSync(*layer.backgroundImage)) {
                _background.picture = std::move(cached);
                changed = true;
            }
            DetachedTask::run(_loadAsync(_background.loads, *layer.backgroundImage), kDetached);
        }
    }
    if (changed)
        _repaint();
}

QCoro::Task<> EmulatorLayerView::_loadAsync(std::uint64_t load, QString path)
{
    QPointer<EmulatorLayerView> self(this);
    auto lookup = pictureOrNothing(std::move(path));
    std::optional<QImage> picture = co_await std::move(lookup);
    if (!self || _background.loads != load)
        co_return;
    if (!picture) {
        // The new picture will not come (missing, unreadable, too large):
        // the old one goes rather than standing in for it.
        if (_background.picture) {
            _background.picture.reset();
            _repaint();
        }
        co_return;
    }
    if (_background.picture && _background.picture->cacheKey() == picture->cacheKey())
        co_return;
    _background.picture = std::move(picture);
    _repaint();
}

void EmulatorLayerView::paint(QPainter* painter)
{
    const QImage* picture = _background.path && _background.picture ? &*_background.picture : nullptr;
    ElementPainter::paintPageBackground(*painter, size(), _colour, picture);
}

// ---- canvas ----

EmulatorCanvas::EmulatorCanvas(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    setTransformOrigin(TopLeft);
    // Built inside a window already: the scene change was seen by the base
    // class only.
    if (parent)
        _frames.setWindow(parent->window());
    // The views render at the pixels they cover: the running screen scales
    // the canvas into the window.
    // A new parent is seen in itemChange(): parentChanged is also emitted by
    // the base class's destructor, when this object is no canvas any more.
    connect(this, &QQuickItem::scaleChanged, this, &EmulatorCanvas::_updateRenderScale);
    // Moved on the screen (the window was resized): the views' surfaces fall
    // across its pixels elsewhere.
    connect(this, &QQuickItem::xChanged, this, [this] { PaintedSurfaces::realignBelow(*this); });
    connect(this, &QQuickItem::yChanged, this, [this] { PaintedSurfaces::realignBelow(*this); });
    _updateRenderScale();
}

void EmulatorCanvas::_updateRenderScale()
{
    double scale = 1;
    for (const QQuickItem* item = this; item; item = item->parentItem())
        scale *= item->scale();
    scale = std::abs(scale);
    // A canvas scaled to nothing shows nothing; its views stay cheap.
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    if (scale == _renderScale)
        return;
    _renderScale = scale;
    for (EmulatorLayerView* layer : _layers)
        layer->setRenderScale(scale);
    for (const auto& views : _views)
        for (const auto& [key, view] : views)
            view->setRenderScale(scale);
}

EmulatorCanvas::~EmulatorCanvas()
{
    _frames.setWindow(nullptr);
    *_alive = false;
    if (_state) {
        _state->dispose();
        _state = nullptr;
        if (_release)
            _release();
    }
    // Waiting page operations resume and find the state gone.
    _frames.flush();
}

void EmulatorCanvas::attach(const StateFactory& create, std::function<void()> release)
{
    EmulatorCanvasState::Hooks hooks;
    QPointer<EmulatorCanvas> self(this);
    hooks.rebuild = [self] {
        if (self)
            self->scheduleRebuild();
    };
    hooks.afterNextFrame = [self]() -> QCoro::Task<> {
        if (!self)
            return nothing();
        return self->afterNextFrame();
    };
    hooks.preloadPage = [self](const Json& page, std::optional<QString> folder) -> QCoro::Task<> {
        if (!self)
            return nothing();
        return self->_preload(page, std::move(folder));
    };
    hooks.prefetchPages = [](const std::vector<const Json*>& pages, std::optional<QString> folder) {
        QStringList paths;
        for (const Json* page : pages)
            paths += EmulatorImageCache::pathsOnPage(*page, folder.value_or(QString()));
        EmulatorImageCache::instance().prefetch(std::move(paths));
    };
    _state = &create(std::move(hooks));
    _release = std::move(release);
    rebuildNow();
    // The first page is chosen after the first frame.
    QPointer<EmulatorCanvas> guard(this);
    addEndOfFrameCallback([guard] {
        if (EmulatorCanvas* canvas = guard.data())
            if (EmulatorCanvasState* state = canvas->_state)
                DetachedTask::run(state->renderProject(), kDetached);
    });
}

QCoro::Task<> EmulatorCanvas::_preload(const Json& page, std::optional<QString> folder)
{
    const QStringList paths = EmulatorImageCache::pathsOnPage(page, folder.value_or(QString()));
    try {
        auto preload = EmulatorImageCache::instance().preload(paths);
        co_await std::move(preload);
    } catch (const std::exception& error) {
        // One broken picture must not keep a whole page (perhaps the start
        // page of an unattended panel) from ever being shown: the page is
        // drawn without that picture.
        qCWarning(lcCanvas).noquote() << "[Canvas] preload failed, the page is shown without it:" << error.what();
    }
}

void EmulatorCanvas::scheduleRebuild()
{
    _rebuildPending = true;
    polish();
    if (window())
        window()->update();
}

void EmulatorCanvas::updatePolish()
{
    if (_rebuildPending)
        rebuildNow();
}

void EmulatorCanvas::rebuildNow()
{
    _rebuildPending = false;
    if (!_state)
        return;
    reconcile(_state->build());
}

void EmulatorCanvas::reconcile(Scene scene)
{
    // The previous scene is freed on the next turn of the event loop, after
    // the frame that shows the change: freeing a page's worth of style
    // copies takes about as long as the whole reconcile.
    _retiredScenes.push_back(std::exchange(_scene, std::move(scene)));
    if (_retiredScenes.size() == 1) {
        QPointer<EmulatorCanvas> self(this);
        UiDispatch::nextTurn([self] {
            if (EmulatorCanvas* canvas = self.data())
                canvas->_retiredScenes.clear();
        });
    }
    _reconcile();
}

void EmulatorCanvas::_reconcile()
{
    // Mark and sweep: every view met in the scene gets this pass's mark; the
    // views left without it are gone from the scene and are deleted.
    const std::uint64_t pass = ++_reconcilePass;
    std::size_t index = 0;
    for (const SceneLayer& layer : _scene.layers) {
        if (index == _layers.size()) {
            auto* created = new EmulatorLayerView(this);
            created->setParent(this);
            created->setRenderScale(_renderScale);
            _layers.push_back(created);
            _views.emplace_back();
        }
        EmulatorLayerView* view = _layers[index];
        view->apply(layer);
        view->setZ(double(index));
        // Views are kept per layer: a page shown twice (as the page and as a
        // sub-page) has the same keys in both. The content of a viewport is
        // kept with the layer it is shown on.
        auto& views = _views[index];
        // The slider overlays of the layer and of the viewports on it, each
        // with the viewports around it (outermost first).
        std::vector<OverlayEntry> overlays;
        for (const SceneNode& overlay : layer.overlays)
            overlays.push_back({&overlay, {}});
        struct Pending {
            const std::vector<SceneNode>* nodes;
            QQuickItem* parent;
            std::shared_ptr<const std::vector<std::string>> viewports;
        };
        std::vector<Pending> pending{{&layer.nodes, view, nullptr}};
        while (!pending.empty()) {
            Pending current = std::move(pending.back());
            pending.pop_back();
            const std::vector<SceneNode>* nodes = current.nodes;
            for (std::size_t i = 0; i < nodes->size(); ++i) {
                const SceneNode& node = (*nodes)[i];
                EmulatorElementView*& slot = views[node.key];
                EmulatorElementView* element = slot;
                if (element && element->mark() == pass) {
                    // A key seen twice in one scene still gets a view of its
                    // own (kept under a key no node has).
                    std::string spare = node.key;
                    do
                        spare += '+';
                    while (views.contains(spare) && views[spare]->mark() == pass);
                    EmulatorElementView*& spareSlot = views[spare];
                    element = spareSlot;
                    if (!element)
                        spareSlot = element = _createView();
                } else if (!element) {
                    slot = element = _createView();
                }
                element->setMark(pass);
                // From 1: a scrolling element's viewport is at 0.
                element->placeIn(current.parent, double(i + 1));
                element->apply(node, _fonts, _state ? &_state->runner() : nullptr);
                if (!node.children.empty())
                    pending.push_back({&node.children, element, current.viewports});
                if (node.scroll && element->viewport()) {
                    auto inside = std::make_shared<std::vector<std::string>>(
                        current.viewports ? *current.viewports : std::vector<std::string>());
                    inside->push_back(node.key);
                    for (const SceneNode& overlay : node.scroll->overlays)
                        overlays.push_back({&overlay, inside});
                    if (!node.scroll->nodes.empty())
                        pending.push_back({&node.scroll->nodes, element->viewport()->contentItem(), inside});
                }
            }
        }
        _reconcileOverlays(index, overlays);
        ++index;
    }
    for (std::size_t layerIndex = 0; layerIndex < _views.size(); ++layerIndex) {
        auto& views = _views[layerIndex];
        for (auto it = views.begin(); it != views.end();) {
            if (it->second->mark() != pass || layerIndex >= index) {
                delete it->second;
                it = views.erase(it);
            } else {
                ++it;
            }
        }
    }
    _overlays.resize(index);
    while (_layers.size() > index) {
        delete _layers.back();
        _layers.pop_back();
        _views.pop_back();
    }
}

void EmulatorCanvas::_reconcileOverlays(std::size_t layerIndex, const std::vector<OverlayEntry>& entries)
{
    if (_overlays.size() <= layerIndex)
        _overlays.resize(layerIndex + 1);
    auto& current = _overlays[layerIndex];
    std::unordered_map<std::string, std::unique_ptr<EmulatorSliderTouchOverlay>> kept;
    for (const OverlayEntry& entry : entries) {
        const SceneNode& node = *entry.node;
        if (!node.element || !_state)
            continue;
        EmulatorSliderTouchOverlay::Config config;
        config.element = node.element;
        config.runner = &_state->runner();
        config.enabled = node.enabled;
        config.margin = 32;
        config.trackSize = QSizeF(std::max(0.0, node.rect.width() - 2 * config.margin),
                                  std::max(0.0, node.rect.height() - 2 * config.margin));
        QPointer<EmulatorCanvas> self(this);
        config.refresh = [self] {
            if (EmulatorCanvas* canvas = self.data())
                canvas->scheduleRebuild();
        };
        // A drag inside viewports holds them still until it ends.
        if (entry.viewports && !entry.viewports->empty())
            config.holdScroll = [self, layerIndex, viewports = entry.viewports] {
                std::vector<std::function<void()>> releases;
                if (EmulatorCanvas* canvas = self.data())
                    for (const std::string& key : *viewports)
                        if (ScrollingViewport* viewport = canvas->_viewportFor(layerIndex, key))
                            releases.push_back(viewport->hold());
                return EmulatorSliderTouchOverlay::ScrollRelease([releases = std::move(releases)] {
                    for (const auto& release : releases)
                        release();
                });
            };
        if (auto found = current.find(node.key); found != current.end()) {
            found->second->update(std::move(config));
            kept.emplace(node.key, std::move(found->second));
        } else {
            kept.emplace(node.key, std::make_unique<EmulatorSliderTouchOverlay>(std::move(config)));
        }
    }
    current = std::move(kept);
}

ScrollingViewport* EmulatorCanvas::_viewportFor(std::size_t layerIndex, const std::string& key) const
{
    if (layerIndex >= _views.size())
        return nullptr;
    const auto found = _views[layerIndex].find(key);
    return found == _views[layerIndex].end() ? nullptr : found->second->viewport();
}

EmulatorSliderTouchOverlay* EmulatorCanvas::_overlay(const Pointer& pointer) const
{
    if (!pointer.overlayLayer || *pointer.overlayLayer >= _overlays.size())
        return nullptr;
    const auto& overlays = _overlays[*pointer.overlayLayer];
    const auto found = overlays.find(pointer.overlayKey);
    return found == overlays.end() ? nullptr : found->second.get();
}

EmulatorElementView* EmulatorCanvas::_createView()
{
    auto* view = new EmulatorElementView();
    view->setParent(this);
    view->setRenderScale(_renderScale);
    return view;
}

std::size_t EmulatorCanvas::viewCount() const
{
    std::size_t count = 0;
    for (const auto& views : _views)
        count += views.size();
    return count;
}

EmulatorElementView* EmulatorCanvas::viewForKey(const std::string& key) const
{
    for (const auto& views : _views)
        if (auto found = views.find(key); found != views.end())
            return found->second;
    return nullptr;
}

QSGNode* filledRectangleNode(QQuickItem& item, QSGNode* old, const QColor& colour)
{
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (!node)
        node = item.window()->createRectangleNode();
    if (node->color() != colour)
        node->setColor(colour);
    node->setRect(item.boundingRect());
    return node;
}

QSGNode* blackRectangleNode(QQuickItem& item, QSGNode* old)
{
    return filledRectangleNode(item, old, Qt::black);
}

QSGNode* EmulatorCanvas::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // The canvas itself is a black rectangle of the design size.
    return blackRectangleNode(*this, old);
}

// ---- frames ----

void EmulatorCanvas::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange)
        _frames.setWindow(value.window);
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        _updateRenderScale();
}

void EmulatorCanvas::addEndOfFrameCallback(std::function<void()> callback)
{
    _frames.add(std::move(callback));
}

QCoro::Task<> EmulatorCanvas::afterNextFrame()
{
    const auto frame = std::make_shared<Awaiters::OneShot<bool>>();
    _frames.add([frame] { frame->finish(true); });
    co_await *frame;
}
