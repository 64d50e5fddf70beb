#pragma once
// The way out of kiosk mode begins here: an invisible area that notices a
// finger (or the mouse) held on it for 20 seconds. It watches the window's
// pointer events without taking any of them, so buttons and pages under it
// still get every touch and click.
//
// Full-window form: the area fills its parent item. Corner form: an 80 × 80
// square at its parent's bottom-right corner, raised by `bottomInset` (the
// height of a system bar at the bottom of the window; none on a desktop).
//
// The first pointer that goes down in the area starts the hold; any other
// pointer is ignored while it lasts. Lifting or cancelling that pointer ends
// the hold; moving it, even out of the area, does not. When the area is
// hidden or leaves its window a running hold ends too. `holdCompleted` is
// emitted while the pointer is still down; whoever placed the area then asks
// for confirmation (KioskExitDialog).

#include <QPointer>
#include <QQuickItem>
#include <QTimer>

class QPointingDevice;
class QQuickWindow;

class KioskExitHoldLayer : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool fullWindow READ fullWindow WRITE setFullWindow NOTIFY fullWindowChanged)
    Q_PROPERTY(int holdMilliseconds READ holdMilliseconds WRITE setHoldMilliseconds NOTIFY holdMillisecondsChanged)
    Q_PROPERTY(qreal bottomInset READ bottomInset WRITE setBottomInset NOTIFY bottomInsetChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    static constexpr int defaultHoldMilliseconds = 20000;
    static constexpr qreal cornerSize = 80;

    explicit KioskExitHoldLayer(QQuickItem* parent = nullptr);
    ~KioskExitHoldLayer() override;

    bool fullWindow() const { return _fullWindow; }
    void setFullWindow(bool fullWindow);
    int holdMilliseconds() const { return _holdMilliseconds; }
    // Applies to the next hold.
    void setHoldMilliseconds(int milliseconds);
    qreal bottomInset() const { return _bottomInset; }
    void setBottomInset(qreal inset);
    // A pointer is being held.
    bool holding() const { return _timer.isActive(); }

signals:
    void fullWindowChanged();
    void holdMillisecondsChanged();
    void bottomInsetChanged();
    void holdingChanged();
    void holdCompleted();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watchWindow(QQuickWindow* window);
    void _followParent(QQuickItem* parent);
    void _updateGeometry();
    bool _inside(QPointF scenePosition) const;
    void _pointerDown(const QPointingDevice* device, int pointId, QPointF scenePosition);
    void _pointerUp(const QPointingDevice* device, int pointId);
    void _cancel();
    void _holdFinished();

    bool _fullWindow = false;
    int _holdMilliseconds = defaultHoldMilliseconds;
    qreal _bottomInset = 0;
    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _parent;
    QMetaObject::Connection _parentWidth;
    QMetaObject::Connection _parentHeight;
    // The pointer being held: its device and its id on that device.
    const QPointingDevice* _device = nullptr;
    int _pointId = -1;
    QTimer _timer;
};
