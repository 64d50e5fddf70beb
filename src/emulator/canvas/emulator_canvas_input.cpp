// Pointer input of the canvas: one router for mouse and touch that applies
// the scene's hit rules and hands each pointer's down, moves and up to the
// element or slider overlay it went down on.

#include <utility>

#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/scrolling_element.h"

namespace {

// The keys of the viewports a hit lies in, innermost first: the hit view
// itself when it is a scrolling box, then the viewports around it.
std::vector<std::string> viewportsUnder(const SceneHit& hit)
{
    std::vector<std::string> keys;
    if (hit.node && hit.node->scroll)
        keys.push_back(hit.node->key);
    for (auto it = hit.viewports.rbegin(); it != hit.viewports.rend(); ++it)
        keys.push_back((*it)->key);
    return keys;
}

} // namespace

QPointF EmulatorCanvas::_scrollOffset(const std::string& key) const
{
    // The topmost layer that has a viewport by that key (a page shown twice
    // has the same keys on both layers).
    for (std::size_t layer = _views.size(); layer-- > 0;)
        if (ScrollingViewport* viewport = _viewportFor(layer, key))
            return viewport->offset();
    return {};
}

void EmulatorCanvas::_pointerDown(int id, QPointF point, bool accepted)
{
    Pointer pointer;
    const SceneHit hit = CanvasScene::hitTest(_scene, point, [this](const std::string& key) { return _scrollOffset(key); });
    if (hit.node && hit.layer && hit.node->role == SceneNode::Role::SliderOverlay) {
        pointer.overlayLayer = std::size_t(hit.layer - _scene.layers.data());
        pointer.overlayKey = hit.node->key;
        pointer.overlayOrigin = hit.origin;
        _pointers[id] = pointer;
        if (EmulatorSliderTouchOverlay* overlay = _overlay(pointer))
            overlay->pointerDown(id, point - pointer.overlayOrigin, accepted);
        return;
    }
    // The viewports under the pointer, innermost first, each get the press;
    // one that keeps it (it caught a fling, or the press is on its
    // scrollbar) takes the pointer from the element and from the viewports
    // around it.
    if (hit.layer) {
        pointer.layer = std::size_t(hit.layer - _scene.layers.data());
        pointer.viewports = viewportsUnder(hit);
    }
    if (accepted) {
        for (std::size_t i = 0; i < pointer.viewports.size(); ++i) {
            ScrollingViewport* viewport = _viewportFor(pointer.layer, pointer.viewports[i]);
            if (!viewport || !viewport->pointerDown(id, viewport->mapFromItem(this, point)))
                continue;
            pointer.scroller = pointer.viewports[i];
            for (std::size_t inner = 0; inner < i; ++inner)
                if (ScrollingViewport* other = _viewportFor(pointer.layer, pointer.viewports[inner]))
                    other->pointerCancel(id);
            pointer.viewports.resize(i + 1);
            break;
        }
    } else {
        pointer.viewports.clear();
    }
    // A disabled element takes the pointer and does nothing with it; an
    // element that does not press (a stream, a scrolling box) takes it too.
    if (pointer.scroller.empty() && hit.node && hit.node->pressable && hit.node->enabled && hit.node->element)
        pointer.element = hit.node->element;
    _pointers[id] = pointer;
    if (pointer.element && accepted && _state)
        _state->_onPress(*pointer.element);
}

void EmulatorCanvas::_pointerUp(int id, bool cancelled)
{
    const auto found = _pointers.find(id);
    if (found == _pointers.end())
        return;
    Json* element = found->second.element;
    const Pointer pointer = std::move(found->second);
    _pointers.erase(found);
    if (EmulatorSliderTouchOverlay* overlay = _overlay(pointer)) {
        overlay->pointerUp(id);
        return;
    }
    for (const std::string& key : pointer.viewports) {
        if (ScrollingViewport* viewport = _viewportFor(pointer.layer, key)) {
            if (cancelled)
                viewport->pointerCancel(id);
            else
                viewport->pointerUp(id);
        }
    }
    if (element && _state)
        _state->_onRelease(*element);
}

void EmulatorCanvas::_pointerMove(int id, QPointF point)
{
    const auto found = _pointers.find(id);
    if (found == _pointers.end())
        return;
    Pointer& pointer = found->second;
    if (EmulatorSliderTouchOverlay* overlay = _overlay(pointer)) {
        overlay->pointerMove(id, point - pointer.overlayOrigin);
        return;
    }
    if (!pointer.scroller.empty()) {
        if (ScrollingViewport* viewport = _viewportFor(pointer.layer, pointer.scroller))
            viewport->pointerMove(id, viewport->mapFromItem(this, point));
        return;
    }
    // The innermost viewport that starts scrolling with this move takes the
    // pointer: the others forget it, and the element it went down on is
    // released, as for any pointer that leaves an element for good.
    for (std::size_t i = 0; i < pointer.viewports.size(); ++i) {
        ScrollingViewport* viewport = _viewportFor(pointer.layer, pointer.viewports[i]);
        if (!viewport || !viewport->pointerMove(id, viewport->mapFromItem(this, point)))
            continue;
        pointer.scroller = pointer.viewports[i];
        for (std::size_t other = 0; other < pointer.viewports.size(); ++other)
            if (other != i)
                if (ScrollingViewport* rest = _viewportFor(pointer.layer, pointer.viewports[other]))
                    rest->pointerCancel(id);
        pointer.viewports = {pointer.scroller};
        if (Json* element = std::exchange(pointer.element, nullptr); element && _state)
            _state->_onRelease(*element);
        return;
    }
}

void EmulatorCanvas::_cancelAll(bool touch)
{
    std::vector<int> ids;
    for (const auto& [id, pointer] : _pointers)
        if ((id >= 0) == touch)
            ids.push_back(id);
    for (int id : ids)
        _pointerUp(id, true);
}

namespace {
constexpr int kMousePointer = -1;
}

void EmulatorCanvas::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Further buttons of a mouse already down change nothing: the pointer
    // went down once.
    if (_pointers.contains(kMousePointer))
        return;
    const bool primary = event->button() == Qt::LeftButton;
    _pointerDown(kMousePointer, event->position(), primary);
}

void EmulatorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    _pointerMove(kMousePointer, event->position());
}

void EmulatorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->buttons() == Qt::NoButton)
        _pointerUp(kMousePointer);
}

void EmulatorCanvas::mouseUngrabEvent()
{
    _pointerUp(kMousePointer, true);
}

void EmulatorCanvas::touchEvent(QTouchEvent* event)
{
    event->accept();
    if (event->type() == QEvent::TouchCancel) {
        _cancelAll(true);
        return;
    }
    for (const QEventPoint& point : event->points()) {
        // Touch ids are never negative; the mouse keeps -1.
        const int id = std::max(0, point.id());
        switch (point.state()) {
        case QEventPoint::Pressed:
            _pointerDown(id, point.position(), true);
            break;
        case QEventPoint::Updated:
            _pointerMove(id, point.position());
            break;
        case QEventPoint::Released:
            _pointerUp(id);
            break;
        default:
            break;
        }
    }
}

void EmulatorCanvas::touchUngrabEvent()
{
    _cancelAll(true);
}

void EmulatorCanvas::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the innermost viewport under the pointer that can
    // move that way.
    const SceneHit hit =
        CanvasScene::hitTest(_scene, event->position(), [this](const std::string& key) { return _scrollOffset(key); });
    if (!hit.layer) {
        event->ignore();
        return;
    }
    const std::size_t layer = std::size_t(hit.layer - _scene.layers.data());
    for (const std::string& key : viewportsUnder(hit)) {
        ScrollingViewport* viewport = _viewportFor(layer, key);
        if (viewport && viewport->wheel(event->angleDelta(), event->pixelDelta())) {
            event->accept();
            return;
        }
    }
    event->ignore();
}
