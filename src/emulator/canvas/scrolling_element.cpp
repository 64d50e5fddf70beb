/*
 * Turns pointer, wheel and timer input into a scroll offset for content inside a clipped item. A
 * press starts as a pending pointer and becomes the driver once it moves past the system's drag
 * distance or lands on a scrollbar handle. Releasing a content drag feeds the tracked velocity
 * into one fling per axis, which a timer then steps until both have stopped. All these paths end
 * in _applyOffset, which clamps the offset, moves the content item and places the bars. A hold
 * stops the motion and marks the pointers already down as spent, so they cannot scroll again until
 * they are lifted and pressed anew.
 */
#include "emulator/canvas/scrolling_element.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QGuiApplication>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QStyleHints>

namespace {

constexpr double barThickness = 6;
constexpr double barMargin = 2;
// A handle never gets shorter than this, so it stays easy to grab on very
// long content.
constexpr double barMinimumLength = 24;
// The handle takes presses a little beside its drawn bar: 6 px is too thin
// for a finger.
constexpr double barHitThickness = 16;
// Added at both ends of the handle along its track, while barHitThickness widens it across.
constexpr double barHitSlack = 4;
// Sets how often a fling is sampled, not how fast it runs: each step computes its position from
// elapsed time, so a late tick skips ahead without changing the path.
constexpr int flickIntervalMs = 16;
// The canvas sends an up or cancel for every down; this only bounds what a
// stream of downs without ups could keep.
constexpr int maximumPointers = 16;

// The content's backdrop: the shown page's colour over the whole content.
// A scene-graph rectangle rather than a painted texture, since content can
// be many thousands of pixels long.
class ScrollContentItem : public QQuickItem {
public:
    // Without ItemHasContents the scene graph would not call updatePaintNode.
    explicit ScrollContentItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

    // No colour means no backdrop at all, so whatever lies behind the viewport shows through.
    void setBackground(std::optional<QColor> colour)
    {
        if (colour == _background)
            return;
        _background = colour;
        update();
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        // Returning null after deleting the old node takes the rectangle out of the scene; the
        // node belongs to this item, so it has to be deleted here.
        if (!_background || _background->alpha() == 0 || width() <= 0 || height() <= 0 || !window()) {
            delete old;
            return nullptr;
        }
        // The cast holds because this function returns no node type other than the rectangle
        // created below.
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (!node)
            node = window()->createRectangleNode();
        node->setRect(boundingRect());
        node->setColor(*_background);
        return node;
    }

    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override
    {
        QQuickItem::geometryChange(newGeometry, oldGeometry);
        // Scrolling changes this item's position on every step, and the scene graph handles that
        // by transform; the rectangle itself depends on the size alone.
        if (newGeometry.size() != oldGeometry.size())
            update();
    }

private:
    std::optional<QColor> _background;
};

// A scrollbar handle: a thin rounded bar. Its texture is no larger than the
// viewport and is redrawn only when the handle's length changes.
class ScrollbarHandleItem : public QQuickPaintedItem {
public:
    explicit ScrollbarHandleItem(QQuickItem* parent) : QQuickPaintedItem(parent)
    {
        setAntialiasing(true);
        // Keeps the handle above the content item, its sibling in the viewport.
        setZ(1);
        // Stays hidden until _applyOffset finds a handle rectangle that is not empty.
        setVisible(false);
    }

    void paint(QPainter* painter) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(64, 64, 64, 150));
        // Half the shorter side gives fully round ends: a bar 6 wide gets a radius of 3.
        const double radius = std::min(width(), height()) / 2;
        painter->drawRoundedRect(boundingRect(), radius, radius);
    }
};

bool desktopSystem()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return false;
#else
    return true;
#endif
}

// Picks the coordinate that matters for an axis; sizes are passed through it too, packed as a
// point of width and height.
double along(QPointF point, Qt::Orientation orientation)
{
    return orientation == Qt::Vertical ? point.y() : point.x();
}

} // namespace

// ---- ScrollingDragBehavior ----

bool ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType type)
{
    switch (type) {
    case QInputDevice::DeviceType::Mouse:
    case QInputDevice::DeviceType::TouchScreen:
    case QInputDevice::DeviceType::TouchPad:
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
    case QInputDevice::DeviceType::Unknown:
        return true;
    default:
        // Keyboards and other non-pointing devices never drag.
        return false;
    }
}

double ScrollingDragBehavior::startDragDistance()
{
    return QGuiApplication::styleHints()->startDragDistance();
}

void ScrollingDragBehavior::VelocityTracker::reset()
{
    _samples.clear();
}

void ScrollingDragBehavior::VelocityTracker::add(qint64 timeNs, QPointF position)
{
    _samples.push_back({timeNs, position});
    // Only the latest window counts; keep a few samples from before it so a
    // slow final stretch still measures over its whole length.
    while (_samples.size() > 2 && _samples[1].timeNs < timeNs - velocityWindowNs)
        _samples.pop_front();
    // Bounds the memory when a device reports very many moves within one window; the oldest
    // samples go first.
    while (_samples.size() > 64)
        _samples.pop_front();
}

// Divides the distance from the first sample inside the window to the latest one by the time up to
// nowNs, in pixels per second. Moving 12 px from a sample 20 ms old gives 600 px/s. Since the time
// runs to the release and not to the last sample, a finger that rests before lifting yields a
// lower speed, and one that rests longer than the window yields zero.
QPointF ScrollingDragBehavior::VelocityTracker::velocity(qint64 nowNs) const
{
    const qint64 from = nowNs - velocityWindowNs;
    auto first = std::find_if(_samples.begin(), _samples.end(), [from](const Sample& s) { return s.timeNs >= from; });
    if (first == _samples.end())
        return {};
    const Sample& last = _samples.back();
    // The motion within the window, measured up to the release.
    const qint64 span = std::max<qint64>(nowNs - first->timeNs, 1'000'000);
    // A single sample in the window has no distance to measure.
    if (&*first == &last)
        return {};
    return (last.position - first->position) * (1e9 / static_cast<double>(span));
}

// Builds the fling for one axis. A release slower than the minimum leaves it inactive with zero
// velocity, and a faster one is capped at the maximum in either direction.
ScrollingDragBehavior::AxisFling ScrollingDragBehavior::AxisFling::from(double start, double releaseVelocity)
{
    AxisFling fling;
    fling.start = start;
    fling.velocity = std::clamp(releaseVelocity, -maximumFlickVelocity, maximumFlickVelocity);
    // The clamp above already limits infinities, but NaN passes through it, so the finite check is
    // what rejects NaN.
    fling.active = std::isfinite(fling.velocity) && std::abs(fling.velocity) >= minimumFlickVelocity;
    if (!fling.active)
        fling.velocity = 0;
    return fling;
}

// The time constant deceleration needs to bring the speed to zero: 1000 px/s slowed by 500 px/s²
// would take 2 s.
double ScrollingDragBehavior::AxisFling::duration() const
{
    return std::abs(velocity) / flickDeceleration;
}

double ScrollingDragBehavior::AxisFling::positionAt(double seconds) const
{
    // Past the duration the parabola would turn round and run the content backwards, so time stops
    // there and the position stays at its end point.
    const double t = std::clamp(seconds, 0.0, duration());
    const double direction = velocity < 0 ? -1 : 1;
    return start + velocity * t - direction * flickDeceleration * t * t / 2;
}

// ---- ScrollingViewport ----

ScrollingViewport::ScrollingViewport(QQuickItem* parent) : QQuickItem(parent)
{
    setClip(true);
    // The content and both bars are children of this item and are destroyed with it.
    _content = new ScrollContentItem(this);
    _verticalBar = new ScrollbarHandleItem(this);
    _horizontalBar = new ScrollbarHandleItem(this);
    // Press, move, release and fling times are all read from this one clock, so they can be
    // subtracted from each other.
    _clock.start();
    _flickTimer.setTimerType(Qt::PreciseTimer);
    _flickTimer.setInterval(flickIntervalMs);
    connect(&_flickTimer, &QTimer::timeout, this, &ScrollingViewport::_flickStep);
}

ScrollingViewport::~ScrollingViewport()
{
    // Releases handed out earlier find the count gone and do nothing.
    _holds.reset();
}

void ScrollingViewport::configure(bool vertical, bool horizontal, bool scrollbars, QSizeF pageContentSize,
                                  std::optional<QColor> background)
{
    // At least one axis has to scroll, so a request for neither becomes vertical.
    if (!vertical && !horizontal)
        vertical = true;
    // NaN, infinite and negative page sizes become zero, which leaves that axis with nothing to
    // scroll.
    const auto sane = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    _vertical = vertical;
    _horizontal = horizontal;
    _scrollbars = scrollbars;
    _pageSize = QSizeF(sane(pageContentSize.width()), sane(pageContentSize.height()));
    static_cast<ScrollContentItem*>(_content)->setBackground(background);
    _layout();
}

QQuickItem* ScrollingViewport::contentItem() const
{
    return _content;
}

// An axis that does not scroll takes the viewport's own extent, so the backdrop fills it and its
// maximum offset is zero. The page size counts only along the scrolling axes.
QSizeF ScrollingViewport::contentSize() const
{
    if (_vertical && _horizontal)
        return _pageSize;
    if (_horizontal)
        return {_pageSize.width(), height()};
    return {width(), _pageSize.height()};
}

// The largest offset per axis: content 2400 high in a view of 600 can move by 1800, and content
// shorter than the view by 0.
QPointF ScrollingViewport::maximumOffset() const
{
    const QSizeF content = contentSize();
    return {_horizontal ? std::max(0.0, content.width() - width()) : 0.0,
            _vertical ? std::max(0.0, content.height() - height()) : 0.0};
}

bool ScrollingViewport::canScroll(Qt::Orientation orientation) const
{
    return along(maximumOffset(), orientation) > 0;
}

// Does not end a running fling, whose next step computes its position from its own start and
// replaces the value set here on that axis.
void ScrollingViewport::setOffset(QPointF offset)
{
    _applyOffset(offset);
}

// The one place that writes _offset, which keeps it within 0 and maximumOffset(). A coordinate
// that is not finite becomes 0. The bars are placed even when the offset stays the same, because
// _layout relies on this after a change of size.
void ScrollingViewport::_applyOffset(QPointF offset)
{
    const QPointF limit = maximumOffset();
    const auto clampAxis = [](double v, double max) { return std::isfinite(v) ? std::clamp(v, 0.0, max) : 0.0; };
    const QPointF clamped(clampAxis(offset.x(), limit.x()), clampAxis(offset.y(), limit.y()));
    const bool changed = clamped != _offset;
    _offset = clamped;
    _content->setPosition(-_offset);

    for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        QQuickItem* bar = o == Qt::Vertical ? _verticalBar : _horizontalBar;
        const QRectF handle = scrollbarHandle(o);
        bar->setVisible(!handle.isEmpty());
        if (!handle.isEmpty()) {
            bar->setPosition(handle.topLeft());
            bar->setSize(handle.size());
        }
    }
    // Emitted last, so listeners find the content and the bars already in their new places.
    if (changed)
        emit offsetChanged();
}

void ScrollingViewport::_layout()
{
    _content->setSize(contentSize());
    // Re-clamps the offsets and places the scrollbars for the new sizes.
    _applyOffset(_offset);
    // An axis is dropped here only when it has nothing left to scroll; a limit that merely shrank
    // is applied by the next _flickStep, which reads maximumOffset() again.
    if (flicking()) {
        // A fling goes on from where it is, within the new bounds.
        _flingX.active = _flingX.active && canScroll(Qt::Horizontal);
        _flingY.active = _flingY.active && canScroll(Qt::Vertical);
        if (!_flingX.active && !_flingY.active)
            _stopFling();
    }
}

void ScrollingViewport::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move of the viewport alone changes nothing here, since offsets and bars are in its local
    // coordinates.
    if (newGeometry.size() != oldGeometry.size())
        _layout();
}

// ---- Scrollbars ----

bool ScrollingViewport::_barWanted(Qt::Orientation orientation) const
{
    if (orientation == Qt::Vertical)
        // The desktop toolkit gives every vertical scroll view a scrollbar
        // of its own, whatever the project's flag says.
        return _vertical && (_scrollbars || desktopSystem());
    // A horizontal bar follows the flag on every system.
    return _horizontal && _scrollbars;
}

bool ScrollingViewport::scrollbarShown(Qt::Orientation orientation) const
{
    return _barWanted(orientation) && canScroll(orientation);
}

double ScrollingViewport::_barTrackStart(Qt::Orientation) const
{
    return barMargin;
}

double ScrollingViewport::_barTrackLength(Qt::Orientation orientation) const
{
    const double extent = orientation == Qt::Vertical ? height() : width();
    // The two bars do not overlap in the corner where they meet.
    const Qt::Orientation other = orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;
    // Asks whether the other bar is shown, which depends on content and view sizes but not on
    // track lengths, so the two axes do not call each other endlessly. A view 600 high has a track
    // of 596, or 588 when the horizontal bar is shown as well.
    const double corner = scrollbarShown(other) ? barThickness + barMargin : 0;
    return std::max(0.0, extent - 2 * barMargin - corner);
}

// The handle's rectangle in local coordinates, empty when no bar is shown. With a view of 600,
// content of 2400 and a track of 596 the handle is 149 long; at offset 900 of 1800 it starts at 2
// + 447 / 2 = 225.5.
QRectF ScrollingViewport::scrollbarHandle(Qt::Orientation orientation) const
{
    if (!scrollbarShown(orientation))
        return {};
    const double track = _barTrackLength(orientation);
    const double view = orientation == Qt::Vertical ? height() : width();
    const double content = along(QPointF(contentSize().width(), contentSize().height()), orientation);
    if (track <= 0 || content <= 0)
        return {};
    // The lower bound is cut to the track length because std::clamp needs its bounds in order, and
    // a very small viewport can have a track shorter than the minimum handle.
    const double length = std::clamp(track * view / content, std::min(barMinimumLength, track), track);
    const double max = along(maximumOffset(), orientation);
    const double start = _barTrackStart(orientation) + (track - length) * (max > 0 ? along(_offset, orientation) / max : 0);
    if (orientation == Qt::Vertical)
        return {width() - barMargin - barThickness, start, barThickness, length};
    return {start, height() - barMargin - barThickness, length, barThickness};
}

QRectF ScrollingViewport::_barHitArea(Qt::Orientation orientation) const
{
    const QRectF handle = scrollbarHandle(orientation);
    if (handle.isEmpty())
        return {};
    // (16 - 6) / 2 adds 5 px on both long sides of the handle.
    const double grow = (barHitThickness - barThickness) / 2;
    if (orientation == Qt::Vertical)
        return handle.adjusted(-grow, -barHitSlack, grow, barHitSlack);
    return handle.adjusted(-barHitSlack, -grow, barHitSlack, grow);
}

// Tests the same enlarged areas as pointerDown, so a hit here is a spot where a press could grab a
// handle.
bool ScrollingViewport::scrollbarAt(QPointF local) const
{
    return _barHitArea(Qt::Vertical).contains(local) || _barHitArea(Qt::Horizontal).contains(local);
}

// ---- Pointers ----

bool ScrollingViewport::_hasDriver() const
{
    // At most one pointer drives at a time: pointerDown and pointerMove both check this before
    // they promote one. Pending and spent pointers do not count.
    for (const Pointer& p : _pointers) {
        if (p.mode == PointerMode::content || p.mode == PointerMode::verticalBar
            || p.mode == PointerMode::horizontalBar)
            return true;
    }
    return false;
}

bool ScrollingViewport::dragging() const
{
    return _hasDriver();
}

// Returns true when the press itself was used, by catching a fling or grabbing a handle. With
// false the pointer is normally still tracked and may become a drag later.
bool ScrollingViewport::pointerDown(int id, QPointF local)
{
    const bool wasMoving = dragging() || flicking();
    // A repeated down for the same id replaces the old entry, and removing it before the count
    // means it is not refused by the limit.
    _pointers.remove(id);
    if (_pointers.size() >= maximumPointers)
        return false;

    // A press catches a running fling, like a finger stopping a wheel.
    const bool caught = flicking();
    _stopFling();

    Pointer pointer;
    pointer.press = local;
    pointer.pressNs = _clock.nsecsElapsed();
    // Read after the fling has stopped, so a handle drag starts from the offset at which the
    // content was caught.
    pointer.base = _offset;
    // A press made during a hold stays spent even if the hold is released before the finger lifts.
    if (held()) {
        pointer.mode = PointerMode::spent;
    } else if (!_hasDriver()) {
        if (_barHitArea(Qt::Vertical).contains(local))
            pointer.mode = PointerMode::verticalBar;
        else if (_barHitArea(Qt::Horizontal).contains(local))
            pointer.mode = PointerMode::horizontalBar;
    }
    const bool onBar = pointer.mode == PointerMode::verticalBar || pointer.mode == PointerMode::horizontalBar;
    _pointers.insert(id, pointer);
    if (wasMoving != (dragging() || flicking()))
        emit movingChanged();
    return caught || onBar;
}

// Returns true when the move was used for scrolling. Unknown ids and coordinates that are not
// finite are turned away before they can reach the offset or the velocity samples.
bool ScrollingViewport::pointerMove(int id, QPointF local)
{
    auto it = _pointers.find(id);
    if (it == _pointers.end() || !std::isfinite(local.x()) || !std::isfinite(local.y()))
        return false;
    Pointer& pointer = *it;
    // A held viewport, or a pointer that was down when the hold began,
    // leaves the scrolling alone.
    if (pointer.mode == PointerMode::spent || held())
        return false;

    const qint64 now = _clock.nsecsElapsed();
    switch (pointer.mode) {
    case PointerMode::pending: {
        // A second finger stays pending while another pointer drives.
        if (_hasDriver())
            return false;
        const QPointF moved = local - pointer.press;
        const double threshold = ScrollingDragBehavior::startDragDistance();
        // Movement counts only along an axis that can scroll, so a sideways swipe over content
        // that scrolls vertically never starts a drag.
        const bool beyond = (canScroll(Qt::Vertical) && std::abs(moved.y()) > threshold)
                            || (canScroll(Qt::Horizontal) && std::abs(moved.x()) > threshold);
        if (!beyond)
            return false;
        // The content follows the finger from where it went down, so the
        // point pressed stays under it.
        pointer.mode = PointerMode::content;
        // Read again because a wheel or setOffset may have moved the content since the press.
        pointer.base = _offset;
        _velocity.reset();
        // Seeding with the press gives a quick flick two samples even if it reports a single move.
        _velocity.add(pointer.pressNs, pointer.press);
        _velocity.add(now, local);
        _applyOffset(pointer.base - moved);
        emit movingChanged();
        return true;
    }
    case PointerMode::content:
        _velocity.add(now, local);
        // Measured from the press each time rather than added up, so a finger that went past an
        // end has to come back the same distance before the content moves again.
        _applyOffset(pointer.base - (local - pointer.press));
        return true;
    case PointerMode::verticalBar:
    case PointerMode::horizontalBar: {
        const Qt::Orientation o = pointer.mode == PointerMode::verticalBar ? Qt::Vertical : Qt::Horizontal;
        const double handleLength = along(QPointF(scrollbarHandle(o).width(), scrollbarHandle(o).height()), o);
        const double travel = _barTrackLength(o) - handleLength;
        // The handle fills its track, so there is no travel to divide by; the move still belongs
        // to the bar.
        if (travel <= 0)
            return true;
        // The handle moves with the pointer; the content by the same share
        // of its own range.
        const double ratio = along(maximumOffset(), o) / travel;
        // With a range of 1800 and a travel of 447 the ratio is about 4, so dragging the handle 10
        // px scrolls about 40 px.
        const double delta = along(local - pointer.press, o) * ratio;
        QPointF next = _offset;
        if (o == Qt::Vertical)
            next.setY(pointer.base.y() + delta);
        else
            next.setX(pointer.base.x() + delta);
        _applyOffset(next);
        return true;
    }
    case PointerMode::spent:
        break;
    }
    return false;
}

void ScrollingViewport::pointerUp(int id)
{
    _endPointer(id, true);
}

void ScrollingViewport::pointerCancel(int id)
{
    _endPointer(id, false);
}

void ScrollingViewport::_endPointer(int id, bool fling)
{
    auto it = _pointers.find(id);
    if (it == _pointers.end())
        return;
    // Copied because erasing invalidates the iterator. The entry goes first so that dragging() no
    // longer counts this pointer when movingChanged is emitted.
    const Pointer pointer = *it;
    _pointers.erase(it);
    // These pointers were not moving anything, so their end starts no fling and sends no signal.
    if (pointer.mode == PointerMode::pending || pointer.mode == PointerMode::spent)
        return;

    if (fling && pointer.mode == PointerMode::content && !held()) {
        // The offset moves against the finger.
        const QPointF velocity = -_velocity.velocity(_clock.nsecsElapsed());
        // Each axis is judged by its own speed, so a mostly vertical flick can leave the
        // horizontal fling inactive.
        _flingX = canScroll(Qt::Horizontal) ? ScrollingDragBehavior::AxisFling::from(_offset.x(), velocity.x())
                                            : ScrollingDragBehavior::AxisFling{};
        _flingY = canScroll(Qt::Vertical) ? ScrollingDragBehavior::AxisFling::from(_offset.y(), velocity.y())
                                          : ScrollingDragBehavior::AxisFling{};
        if (_flingX.active || _flingY.active) {
            // Time zero for positionAt in _flickStep.
            _flickStartNs = _clock.nsecsElapsed();
            _flickTimer.start();
        }
    }
    _velocity.reset();
    // Sent both when the motion ends and when it turns into a fling, so listeners have to ask for
    // the state.
    emit movingChanged();
}

// Returns whether the offset changed, so a wheel turned further at an end reports false.
bool ScrollingViewport::wheel(QPoint angleDelta, QPoint pixelDelta)
{
    if (held())
        return false;
    // Trackpads report exact pixels; a wheel notch (120 units) moves the
    // desktop's usual few lines of 20 px.
    QPointF delta = pixelDelta;
    if (pixelDelta.isNull()) {
        // With 3 lines per notch this is 60 px, and an angle of 120 lowers the offset by that
        // much.
        const double notch = QGuiApplication::styleHints()->wheelScrollLines() * 20.0;
        delta = QPointF(angleDelta) * (notch / 120.0);
    }
    // Otherwise the next fling step would overwrite the offset set by the wheel.
    _stopFling();
    const QPointF before = _offset;
    _applyOffset(_offset - delta);
    return _offset != before;
}

// ---- Flings ----

void ScrollingViewport::_stopFling()
{
    // Keeps movingChanged from being sent when no fling was running.
    if (!_flickTimer.isActive())
        return;
    _flickTimer.stop();
    _flingX.active = false;
    _flingY.active = false;
    emit movingChanged();
}

void ScrollingViewport::_flickStep()
{
    const double seconds = static_cast<double>(_clock.nsecsElapsed() - _flickStartNs) / 1e9;
    const QPointF limit = maximumOffset();
    QPointF next = _offset;
    // The tuples hold pointers to the flings, so clearing active below changes the members and not
    // copies.
    for (auto [fling, max, isX] :
         {std::tuple{&_flingX, limit.x(), true}, std::tuple{&_flingY, limit.y(), false}}) {
        if (!fling->active)
            continue;
        double position = fling->positionAt(seconds);
        // The content stops dead at its ends, as the desktop toolkit does.
        if (position <= 0 || position >= max || seconds >= fling->duration()) {
            position = std::clamp(position, 0.0, max);
            fling->active = false;
        }
        (isX ? next.rx() : next.ry()) = position;
    }
    // Applied before the fling is stopped, so the final offset is in place when movingChanged goes
    // out.
    _applyOffset(next);
    if (!_flingX.active && !_flingY.active)
        _stopFling();
}

// ---- Holds ----

std::function<void()> ScrollingViewport::hold()
{
    // Holds are counted, so overlapping ones each need their own release.
    ++_holds->count;
    // The hold stops the content where it is: the fling ends and every
    // pointer down now leaves the scrolling alone until it lifts.
    const bool wasMoving = dragging() || flicking();
    // Stopped by hand rather than through _stopFling, so ending a drag and a fling together sends
    // one signal, below.
    _flickTimer.stop();
    _flingX.active = false;
    _flingY.active = false;
    for (Pointer& pointer : _pointers)
        pointer.mode = PointerMode::spent;
    _velocity.reset();
    if (wasMoving)
        emit movingChanged();

    // A weak reference lets the release be called after the viewport is gone.
    std::weak_ptr<HoldCount> weak = _holds;
    // Copies of the returned function share this flag, so calling several of them lowers the count
    // once and cannot undo someone else's hold.
    auto released = std::make_shared<bool>(false);
    return [weak, released]() {
        if (*released)
            return;
        *released = true;
        if (const auto holds = weak.lock())
            holds->count = std::max(0, holds->count - 1);
    };
}
