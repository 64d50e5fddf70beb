/*
 * Times how long one pointer stays down inside an invisible area and reports when it has been held
 * long enough. An event filter on the current window feeds presses and releases to _pointerDown()
 * and _pointerUp(); the single-shot timer is both the clock and the "holding" state. itemChange()
 * keeps the filter on the item's present window and the geometry tied to its present parent. A
 * hold ends through _cancel() or _holdFinished(), and both forget the pointer before they signal.
 */
#include "widgets/kiosk_exit_hold.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTouchEvent>

KioskExitHoldLayer::KioskExitHoldLayer(QQuickItem* parent)
    : QQuickItem(parent)
{
    // A coarse timer may fire 5 % early: a finger lifted after 19 of the 20
    // seconds would open the confirmation.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &KioskExitHoldLayer::_holdFinished);
    // The area takes no pointer events itself: they are watched on the way
    // into the window (eventFilter) and go on to the items under it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptTouchEvents(false);
    // Made with a parent, the base constructor has already placed it in
    // that parent's window; itemChange() did not run for this class then.
    _followParent(parent);
    _watchWindow(window());
}

KioskExitHoldLayer::~KioskExitHoldLayer()
{
    if (_window)
        _window->removeEventFilter(this);
}

void KioskExitHoldLayer::setFullWindow(bool fullWindow)
{
    if (_fullWindow == fullWindow)
        return;
    _fullWindow = fullWindow;
    _updateGeometry();
    emit fullWindowChanged();
}

void KioskExitHoldLayer::setHoldMilliseconds(int milliseconds)
{
    // A negative duration becomes 0, which lets the timer fire as soon as the event loop gets to
    // it. A running hold keeps the duration it was started with, because only _pointerDown() reads
    // this value.
    milliseconds = std::max(0, milliseconds);
    if (_holdMilliseconds == milliseconds)
        return;
    _holdMilliseconds = milliseconds;
    emit holdMillisecondsChanged();
}

void KioskExitHoldLayer::setBottomInset(qreal inset)
{
    if (!(inset >= 0)) // also NaN
        inset = 0;
    // qFuzzyCompare() is unreliable when one side is 0, the usual inset here, so both sides are
    // shifted by 1 first.
    if (qFuzzyCompare(_bottomInset + 1, inset + 1))
        return;
    _bottomInset = inset;
    _updateGeometry();
    emit bottomInsetChanged();
}

void KioskExitHoldLayer::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        // Removed from its window (or moved to another): a hold there ends.
        _cancel();
        _watchWindow(value.window);
        break;
    case ItemVisibleHasChanged:
        if (!value.boolValue)
            _cancel();
        break;
    case ItemParentHasChanged:
        _followParent(value.item);
        break;
    default:
        break;
    }
}

void KioskExitHoldLayer::_watchWindow(QQuickWindow* window)
{
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (_window)
        _window->installEventFilter(this);
}

void KioskExitHoldLayer::_followParent(QQuickItem* parent)
{
    // The old parent's size signals must go first, or a former parent would still trigger geometry
    // updates. Disconnecting a connection that was never made does nothing.
    disconnect(_parentWidth);
    disconnect(_parentHeight);
    _parent = parent;
    if (parent) {
        _parentWidth = connect(parent, &QQuickItem::widthChanged, this, &KioskExitHoldLayer::_updateGeometry);
        _parentHeight = connect(parent, &QQuickItem::heightChanged, this, &KioskExitHoldLayer::_updateGeometry);
    }
    _updateGeometry();
}

void KioskExitHoldLayer::_updateGeometry()
{
    if (!_parent)
        return;
    const qreal width = _parent->width();
    const qreal height = _parent->height();
    if (_fullWindow) {
        setPosition({0, 0});
        setSize({width, height});
    } else {
        // For a 1920 × 1080 parent and an inset of 48, the square starts at (1840, 952) and ends
        // 48 above the bottom edge.
        setPosition({width - cornerSize, height - cornerSize - _bottomInset});
        setSize({cornerSize, cornerSize});
    }
}

bool KioskExitHoldLayer::_inside(QPointF scenePosition) const
{
    return isVisible() && contains(mapFromScene(scenePosition));
}

bool KioskExitHoldLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window)
        return false;
    // Only looks: the event is never accepted, changed or filtered out.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Mouse events made from a touch stand for a finger the touch events
        // already tell about.
        if (mouse->pointingDevice() && mouse->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen)
            break;
        if (mouse->points().isEmpty())
            break;
        const QEventPoint& point = mouse->points().constFirst();
        // A press counts for any button, but the mouse is only up once no button is left. With
        // left and right both down, releasing one keeps the hold running.
        if (event->type() == QEvent::MouseButtonPress)
            _pointerDown(mouse->pointingDevice(), point.id(), point.scenePosition());
        else if (mouse->buttons() == Qt::NoButton)
            _pointerUp(mouse->pointingDevice(), point.id());
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // One touch event can carry several fingers, so each point is judged by its own state.
        // Points that moved or stayed still match neither branch, which is why moving does not end
        // a hold.
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::Pressed)
                _pointerDown(touch->pointingDevice(), point.id(), point.scenePosition());
            else if (point.state() == QEventPoint::Released)
                _pointerUp(touch->pointingDevice(), point.id());
        }
        break;
    }
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // A cancel from another device leaves the hold alone; one that names no device could
        // concern the held finger, so it ends the hold.
        if (!touch->pointingDevice() || touch->pointingDevice() == _device)
            _cancel();
        break;
    }
    default:
        break;
    }
    return false;
}

void KioskExitHoldLayer::_pointerDown(const QPointingDevice* device, int pointId, QPointF scenePosition)
{
    if (_timer.isActive() || !_inside(scenePosition))
        return;
    _device = device;
    _pointId = pointId;
    _timer.start(_holdMilliseconds);
    emit holdingChanged();
}

void KioskExitHoldLayer::_pointerUp(const QPointingDevice* device, int pointId)
{
    // Point ids are only unique within a device, so both the device and the id must match the
    // pointer that started the hold.
    if (_timer.isActive() && device == _device && pointId == _pointId)
        _cancel();
}

void KioskExitHoldLayer::_cancel()
{
    _device = nullptr;
    _pointId = -1;
    if (!_timer.isActive())
        return;
    // Stopped before the signal, so that a handler reading holding() already gets false. Without a
    // running hold the method returns above and signals nothing.
    _timer.stop();
    emit holdingChanged();
}

void KioskExitHoldLayer::_holdFinished()
{
    _device = nullptr;
    _pointId = -1;
    emit holdingChanged();
    // Checked after holdingChanged, since a handler of that signal may have hidden the area or
    // taken it out of its window.
    if (isVisible() && window())
        emit holdCompleted();
}
