#pragma once
// The scrolling viewport: a clipped window onto the content of a page shown
// inside a "scrolling" element, with its scroll offsets, kinetic flings and
// scrollbars.
//
// The canvas routes every pointer event itself (its children never see
// one), so the viewport is driven by explicit pointerDown/Move/Up/Cancel
// calls in its own coordinates. The content views go into contentItem(),
// which the viewport moves by the scroll offsets; the offsets live as long
// as the viewport does, so a canvas rebuild that calls configure() again
// keeps the user's scroll position.

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QInputDevice>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>

// How the viewport turns pointer drags into scrolling: the toolkit's usual
// kinetic scrolling (the deceleration and the velocity cap of Qt Quick's
// Flickable), taken from every kind of pointer device rather than from touch
// alone, so a mouse or a pen drags the content like a finger does.
class ScrollingDragBehavior {
public:
    static constexpr double flickDeceleration = 1500;     // px/s²
    static constexpr double maximumFlickVelocity = 2500;  // px/s
    // Slower releases just stop, so a finger that settles before lifting
    // does not nudge the content on.
    static constexpr double minimumFlickVelocity = 50;    // px/s
    // The release velocity is measured over this much of the latest motion.
    static constexpr qint64 velocityWindowNs = 100'000'000;

    // Every pointer kind drags: touch, mouse, pen, trackpad, and devices
    // that do not say what they are.
    static bool dragsWith(QInputDevice::DeviceType type);

    // The platform's start-drag distance in pixels.
    static double startDragDistance();

    // Recent pointer positions with their times, enough to tell the velocity
    // of the release.
    class VelocityTracker {
    public:
        void reset();
        void add(qint64 timeNs, QPointF position);
        // Pixels per second over the latest window before `nowNs`; zero when
        // the pointer rested for the whole window.
        QPointF velocity(qint64 nowNs) const;

    private:
        struct Sample {
            qint64 timeNs;
            QPointF position;
        };
        std::deque<Sample> _samples;
    };

    // One axis of a fling: decelerates uniformly from its start velocity.
    struct AxisFling {
        double start = 0;
        double velocity = 0; // px/s, signed, along the offset
        bool active = false;

        static AxisFling from(double start, double releaseVelocity);
        double duration() const;
        double positionAt(double seconds) const;
    };
};

class ScrollingViewport : public QQuickItem {
    Q_OBJECT

public:
    explicit ScrollingViewport(QQuickItem* parent = nullptr);
    ~ScrollingViewport() override;

    // Takes the directions, the scrollbar flag, the shown page's size and its
    // background colour (none for a transparent page). The offsets are kept,
    // clamped to the new content.
    void configure(bool vertical, bool horizontal, bool scrollbars, QSizeF pageContentSize,
                   std::optional<QColor> background);

    // The content views go in here; it is moved by the offsets. Its size:
    // viewport width × page height when only vertical, page width × viewport
    // height when only horizontal, the page size with both.
    QQuickItem* contentItem() const;
    QSizeF contentSize() const;

    bool scrollsVertically() const { return _vertical; }
    bool scrollsHorizontally() const { return _horizontal; }

    // (contentX, contentY), each within [0, max(0, content - viewport)].
    QPointF offset() const { return _offset; }
    void setOffset(QPointF offset);
    QPointF maximumOffset() const;
    // The direction is enabled and the content is longer than the viewport.
    bool canScroll(Qt::Orientation orientation) const;

    // Pointer input, in this item's coordinates; ids as the canvas gives them
    // (mouse -1, touches from 0). pointerDown answers true when the press
    // belongs to the viewport (it caught a fling or took a scrollbar handle),
    // so the canvas should not press the element beneath. pointerMove
    // answers true once this pointer drags the viewport; the canvas then
    // cancels the element press.
    bool pointerDown(int id, QPointF local);
    bool pointerMove(int id, QPointF local);
    void pointerUp(int id);
    void pointerCancel(int id);

    // A mouse wheel or trackpad scroll over the viewport: the vertical part
    // scrolls vertically, the horizontal part horizontally. Answers whether
    // the offset moved.
    bool wheel(QPoint angleDelta, QPoint pixelDelta = {});

    bool dragging() const;
    bool flicking() const { return _flickTimer.isActive(); }

    // Scrollbars: a press on a shown handle drags it.
    bool scrollbarAt(QPointF local) const;
    bool scrollbarShown(Qt::Orientation orientation) const;
    // The handle's rectangle in this item's coordinates (empty when hidden).
    QRectF scrollbarHandle(Qt::Orientation orientation) const;

    // Holds the scroll positions still (a slider inside is being dragged):
    // a running fling stops where it is and drags do nothing until every
    // hold is released. The returned release may be called any number of
    // times, also after the viewport is gone.
    std::function<void()> hold();
    bool held() const { return _holds->count > 0; }

signals:
    void offsetChanged();
    void movingChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    enum class PointerMode { pending, content, verticalBar, horizontalBar, spent };
    struct Pointer {
        QPointF press;
        qint64 pressNs = 0;
        PointerMode mode = PointerMode::pending;
        QPointF base; // the offset when the drag began
    };
    struct HoldCount {
        int count = 0;
    };

    void _layout();
    void _applyOffset(QPointF offset);
    void _stopFling();
    void _flickStep();
    void _endPointer(int id, bool fling);
    bool _hasDriver() const;
    double _barTrackStart(Qt::Orientation orientation) const;
    double _barTrackLength(Qt::Orientation orientation) const;
    bool _barWanted(Qt::Orientation orientation) const;
    QRectF _barHitArea(Qt::Orientation orientation) const;

    bool _vertical = true;
    bool _horizontal = false;
    bool _scrollbars = true;
    QSizeF _pageSize;
    QPointF _offset;

    QQuickItem* _content = nullptr;
    QQuickItem* _verticalBar = nullptr;
    QQuickItem* _horizontalBar = nullptr;

    QHash<int, Pointer> _pointers;
    ScrollingDragBehavior::VelocityTracker _velocity;
    QElapsedTimer _clock;

    QTimer _flickTimer;
    qint64 _flickStartNs = 0;
    ScrollingDragBehavior::AxisFling _flingX;
    ScrollingDragBehavior::AxisFling _flingY;

    // Shared with the releases handed out by hold(), which may outlive us.
    std::shared_ptr<HoldCount> _holds = std::make_shared<HoldCount>();
};
