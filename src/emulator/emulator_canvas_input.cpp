// Pointer input of the canvas: one router for mouse and touch that applies
// the scene's hit rules and hands each pointer's down, moves and up to the
// element or slider overlay it went down on.

#include <QMouseEvent>
#include <QTouchEvent>

#include "emulator/emulator_canvas_item.h"

void EmulatorCanvas::_pointerDown(int id, QPointF point, bool accepted)
{
    Pointer pointer;
    const SceneHit hit = CanvasScene::hitTest(_scene, point);
    if (hit.node && hit.layer && hit.node->role == SceneNode::Role::SliderOverlay) {
        pointer.overlayLayer = std::size_t(hit.layer - _scene.layers.data());
        pointer.overlayKey = hit.node->key;
        pointer.overlayOrigin = hit.layer->rect.topLeft() + hit.node->rect.topLeft();
        _pointers[id] = pointer;
        if (EmulatorSliderTouchOverlay* overlay = _overlay(pointer))
            overlay->pointerDown(id, point - pointer.overlayOrigin, accepted);
        return;
    }
    // A disabled element takes the pointer and does nothing with it; an
    // element that does not press (a stream, a scrolling box) takes it too.
    if (hit.node && hit.node->pressable && hit.node->enabled && hit.node->element)
        pointer.element = hit.node->element;
    _pointers[id] = pointer;
    if (pointer.element && accepted && _state)
        _state->_onPress(*pointer.element);
}

void EmulatorCanvas::_pointerUp(int id)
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
    if (element && _state)
        _state->_onRelease(*element);
}

void EmulatorCanvas::_pointerMove(int id, QPointF point)
{
    const auto found = _pointers.find(id);
    if (found == _pointers.end())
        return;
    if (EmulatorSliderTouchOverlay* overlay = _overlay(found->second))
        overlay->pointerMove(id, point - found->second.overlayOrigin);
}

void EmulatorCanvas::_cancelAll(bool touch)
{
    std::vector<int> ids;
    for (const auto& [id, pointer] : _pointers)
        if ((id >= 0) == touch)
            ids.push_back(id);
    for (int id : ids)
        _pointerUp(id);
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
    _pointerUp(kMousePointer);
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
