// The scrolling viewport driven the way the canvas drives it: explicit
// pointer calls in the viewport's coordinates, inside a real window on the
// software scene graph.

#include <memory>

#include <QGuiApplication>
#include <QImage>
#include <QtNumeric>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include "emulator/canvas/scrolling_element.h"

namespace {

// Taken from the platform's style hints, so the drag rows in dragStartsBeyondThreshold_data sit
// right at the limit whatever distance the platform sets.
double threshold()
{
    return QGuiApplication::styleHints()->startDragDistance();
}

} // namespace

// Each case builds its own viewport with make() in the one shared window and destroys it on
// return, so offsets, holds and pointers do not carry over between cases. Input goes in through
// pointerDown, pointerMove, pointerUp, pointerCancel and wheel, and the results are read back from
// offset(), the content item and the dragging, flicking and held states. Cases that depend on time
// use real waits, so they run on the event loop.
class ScrollingElementTest : public QObject {
    Q_OBJECT

private:
    // Has to outlive the viewports, which are parented to its content item. It is created in
    // initTestCase, after the graphics API has been chosen.
    std::unique_ptr<QQuickWindow> _window;

    // A viewport of `view` inside the test window, showing a page of `page`.
    std::unique_ptr<ScrollingViewport> make(QSizeF view, QSizeF page, bool vertical = true, bool horizontal = false,
                                            bool scrollbars = true)
    {
        // The returned pointer owns the viewport; the parent item is there so that the viewport
        // belongs to the window's scene and shows up in grabWindow().
        auto viewport = std::make_unique<ScrollingViewport>(_window->contentItem());
        viewport->setSize(view);
        viewport->configure(vertical, horizontal, scrollbars, page, QColor(Qt::white));
        return viewport;
    }

    // A quick straight drag of pointer `id` from `from` by `by`, in steps a
    // few milliseconds apart, without lifting.
    static void swipe(ScrollingViewport& viewport, int id, QPointF from, QPointF by, int steps = 8)
    {
        // Leaves the pointer down, so the caller decides what follows: an immediate pointerUp
        // flings, a rest before it does not.
        viewport.pointerDown(id, from);
        for (int i = 1; i <= steps; ++i) {
            // The pause spreads the moves over time, which gives the release a measurable speed.
            // With a drag of 90 in 8 steps, each step is 11.25 pixels after at least 8 ms, so
            // roughly 1400 pixels a second at most.
            QTest::qWait(8);
            // The last step has i equal to steps, so the pointer ends exactly at from + by and the
            // offset after a swipe can be predicted.
            viewport.pointerMove(id, from + by * (double(i) / steps));
        }
    }

private slots:
    void initTestCase()
    {
        // Qt takes the graphics API only before the first window's scene graph is set up, so this
        // comes before the window is created. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        _window = std::make_unique<QQuickWindow>();
        _window->resize(400, 300);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    // Destroys the window while the application object made by QTEST_MAIN still exists.
    void cleanupTestCase() { _window.reset(); }

    // Along a direction that scrolls, the content takes the page's size; along the other it takes
    // the viewport's. The maximum offset is content minus viewport, so 800 - 100 = 700 down and
    // 500 - 200 = 300 across.
    void contentSizeFollowsDirections_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QPointF>("maximum");
        // Viewport 200 × 100, page 500 × 800 in every row.
        QTest::newRow("vertical") << true << false << QSizeF(200, 800) << QPointF(0, 700);
        QTest::newRow("horizontal") << false << true << QSizeF(500, 100) << QPointF(300, 0);
        QTest::newRow("both") << true << true << QSizeF(500, 800) << QPointF(300, 700);
        // With both directions off the viewport falls back to vertical scrolling, so the expected
        // values equal those of the first row.
        QTest::newRow("neither scrolls vertically") << false << false << QSizeF(200, 800) << QPointF(0, 700);
    }

    void contentSizeFollowsDirections()
    {
        QFETCH(bool, vertical);
        QFETCH(bool, horizontal);
        QFETCH(QSizeF, content);
        QFETCH(QPointF, maximum);
        auto viewport = make({200, 100}, {500, 800}, vertical, horizontal);
        QCOMPARE(viewport->contentSize(), content);
        QCOMPARE(viewport->contentItem()->size(), content);
        QCOMPARE(viewport->maximumOffset(), maximum);
        QCOMPARE(viewport->canScroll(Qt::Horizontal), maximum.x() > 0);
        QCOMPARE(viewport->canScroll(Qt::Vertical), maximum.y() > 0);

        // One call tries both ends: -50 is raised to 0 and 1e9 is lowered to the maximum, which is
        // 0 in the horizontal row because nothing scrolls down there.
        viewport->setOffset({-50, 1e9});
        QCOMPARE(viewport->offset(), QPointF(0, maximum.y()));
        // Scrolling moves the content item the opposite way: an offset of 700 puts it at y = -700.
        QCOMPARE(viewport->contentItem()->position(), -viewport->offset());

        // Resizing the viewport re-derives the content box.
        viewport->setSize({250, 120});
        // With both directions on, the content is the page's 500 × 800 and does not depend on the
        // viewport. Otherwise the axis that does not scroll follows the resize, for example from
        // 200 to 250 wide.
        if (!horizontal || !vertical)
            QVERIFY(viewport->contentSize() != content);
        QCOMPARE(viewport->contentItem()->size(), viewport->contentSize());
    }

    void dragStartsBeyondThreshold_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<bool>("drags");
        QTest::addColumn<QPointF>("offset");
        const double t = threshold();
        // A move of exactly the threshold is not yet a drag; it has to go beyond it.
        QTest::newRow("vertical, below") << false << QPointF(0, -t) << false << QPointF(0, 0);
        // The full 60 pixels count once the drag starts; the threshold is not subtracted from the
        // offset.
        QTest::newRow("vertical, beyond") << false << QPointF(0, -60) << true << QPointF(0, 60);
        QTest::newRow("vertical, sideways") << false << QPointF(-60, 0) << false << QPointF(0, 0);
        QTest::newRow("both, diagonal") << true << QPointF(-40, -60) << true << QPointF(40, 60);
        QTest::newRow("both, sideways") << true << QPointF(-60, 0) << true << QPointF(60, 0);
    }

    void dragStartsBeyondThreshold()
    {
        QFETCH(bool, horizontal);
        QFETCH(QPointF, move);
        QFETCH(bool, drags);
        QFETCH(QPointF, offset);
        auto viewport = make({200, 100}, {500, 800}, true, horizontal);
        // A vertical-only viewport clamps this to (0, 10), so the start is read back instead of
        // assumed.
        viewport->setOffset({10, 10});
        const QPointF start = viewport->offset();
        const QPointF press(100, 80);
        // A press on resting content is not claimed: pointerDown returns false here, and true when
        // it catches a fling or lands on a scrollbar.
        QVERIFY(!viewport->pointerDown(-1, press));
        QCOMPARE(viewport->pointerMove(-1, press + move), drags);
        QCOMPARE(viewport->dragging(), drags);
        QCOMPARE(viewport->offset(), start + offset);
        // A drag keeps following the pointer, also back past the start.
        if (drags) {
            // Back at the press point the distance is zero, yet the move is still taken: the
            // threshold matters only for starting a drag.
            QVERIFY(viewport->pointerMove(-1, press));
            QCOMPARE(viewport->offset(), start);
        }
        // Cancelling, unlike lifting, ends the drag without a fling, even right after fast moves.
        viewport->pointerCancel(-1);
        QVERIFY(!viewport->dragging());
        QVERIFY(!viewport->flicking());
    }

    void secondPointerDoesNotTakeOver()
    {
        auto viewport = make({200, 100}, {200, 800});
        viewport->pointerDown(0, {50, 90});
        QVERIFY(viewport->pointerMove(0, {50, 40}));
        viewport->pointerDown(1, {150, 90});
        // Pointer 0 already owns the drag, so this 80 pixel move is refused and the offset stays
        // at the 50 pixels pointer 0 dragged.
        QVERIFY(!viewport->pointerMove(1, {150, 10}));
        QCOMPARE(viewport->offset(), QPointF(0, 50));
        viewport->pointerCancel(0);
        viewport->pointerCancel(1);
        QVERIFY(!viewport->dragging());
    }

    void flingKeepsScrollingWithinBounds()
    {
        auto viewport = make({200, 100}, {200, 1500});
        swipe(*viewport, -1, {100, 95}, {0, -90});
        // Read before the release, since the fling may move the content as soon as the event loop
        // runs again. The swipe has brought it to 90.
        const double released = viewport->offset().y();
        viewport->pointerUp(-1);
        QVERIFY(viewport->flicking());
        QTRY_VERIFY(viewport->offset().y() > released + 20);
        QTRY_VERIFY_WITH_TIMEOUT(!viewport->flicking(), 10000);
        QVERIFY(viewport->offset().y() <= viewport->maximumOffset().y());

        // Flung back hard towards the start, it stops exactly at the top.
        viewport->setOffset({0, 150});
        // Three steps of 30 pixels bring the offset from 150 to 60 at high speed, leaving far less
        // room than the fling would cover, so it has to end at the edge.
        swipe(*viewport, -1, {100, 5}, {0, 90}, 3);
        viewport->pointerUp(-1);
        QTRY_VERIFY_WITH_TIMEOUT(!viewport->flicking(), 10000);
        QCOMPARE(viewport->offset(), QPointF(0, 0));
    }

    void slowReleaseDoesNotFling()
    {
        auto viewport = make({200, 100}, {200, 1500});
        swipe(*viewport, -1, {100, 95}, {0, -60});
        // The finger rests longer than the velocity window before lifting.
        QTest::qWait(250);
        viewport->pointerUp(-1);
        QVERIFY(!viewport->flicking());
        // Exactly the dragged distance: the release itself adds nothing.
        QCOMPARE(viewport->offset(), QPointF(0, 60));
    }

    void pressCatchesFling()
    {
        // The page is tall enough that the fling cannot reach its end before it is caught.
        auto viewport = make({200, 100}, {200, 100000});
        swipe(*viewport, -1, {100, 95}, {0, -90});
        viewport->pointerUp(-1);
        QVERIFY(viewport->flicking());
        // The swipe alone reaches 90, so an offset above 120 shows that the fling itself is moving
        // the content.
        QTRY_VERIFY(viewport->offset().y() > 120);
        QVERIFY(viewport->pointerDown(3, {100, 50}));
        QVERIFY(!viewport->flicking());
        const QPointF caught = viewport->offset();
        // Gives a fling that was still running time to show itself as a changed offset.
        QTest::qWait(60);
        QCOMPARE(viewport->offset(), caught);
        viewport->pointerUp(3);
        QVERIFY(!viewport->flicking());
    }

    void holdStopsFlingAndDrags()
    {
        auto viewport = make({200, 100}, {200, 100000});
        swipe(*viewport, -1, {100, 95}, {0, -90});
        viewport->pointerUp(-1);
        QVERIFY(viewport->flicking());

        // hold() returns a callable that releases that one hold. Holds add up: the viewport stays
        // held until each of them has been released.
        auto release = viewport->hold();
        auto second = viewport->hold();
        QVERIFY(!viewport->flicking());
        const QPointF held = viewport->offset();
        QTest::qWait(60);
        QCOMPARE(viewport->offset(), held);

        // Neither content drags nor scrollbar drags move it while held.
        viewport->pointerDown(0, {100, 90});
        QVERIFY(!viewport->pointerMove(0, {100, 10}));
        viewport->pointerUp(0);
        const QRectF handle = viewport->scrollbarHandle(Qt::Vertical);
        QVERIFY(!handle.isEmpty());
        viewport->pointerDown(0, handle.center());
        // A pull on the handle is tried separately, because a scrollbar drag starts on the press
        // and not through the content's threshold.
        QVERIFY(!viewport->pointerMove(0, handle.center() + QPointF(0, 30)));
        viewport->pointerUp(0);
        QCOMPARE(viewport->offset(), held);

        // Releasing one hold twice does not let the other go.
        release();
        release();
        QVERIFY(viewport->held());
        viewport->pointerDown(0, {100, 90});
        QVERIFY(!viewport->pointerMove(0, {100, 10}));
        viewport->pointerUp(0);
        second();
        QVERIFY(!viewport->held());

        viewport->pointerDown(0, {100, 90});
        QVERIFY(viewport->pointerMove(0, {100, 10}));
        // From 90 up to 10 is 80 pixels, counted from the offset at which the viewport was held.
        QCOMPARE(viewport->offset(), held + QPointF(0, 80));
        viewport->pointerCancel(0);

        // A hold taken mid-drag ends that drag for good.
        viewport->pointerDown(0, {100, 90});
        QVERIFY(viewport->pointerMove(0, {100, 50}));
        auto third = viewport->hold();
        third();
        const QPointF after = viewport->offset();
        // The pointer is still down and the hold is already gone, but its drag does not resume; if
        // it did, this move would add another 50 pixels. A new press is needed.
        QVERIFY(!viewport->pointerMove(0, {100, 0}));
        viewport->pointerUp(0);
        QCOMPARE(viewport->offset(), after);
        QVERIFY(!viewport->flicking());

        // A release that outlives its viewport is harmless.
        auto late = viewport->hold();
        viewport.reset();
        late();
        late();
    }

    void scrollbarVisibility_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("horizontal");
        // The scrollbars argument of configure(). By the rows below it switches only the
        // horizontal bar; the vertical bar depends on whether the content overflows.
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<bool>("verticalBar");
        QTest::addColumn<bool>("horizontalBar");
        // Viewport 200 × 100 in every row.
        QTest::newRow("vertical") << true << false << true << QSizeF(200, 800) << true << false;
        QTest::newRow("vertical, flag 0 keeps the desktop bar") << true << false << false << QSizeF(200, 800) << true << false;
        QTest::newRow("horizontal") << false << true << true << QSizeF(800, 100) << false << true;
        QTest::newRow("horizontal, flag 0") << false << true << false << QSizeF(800, 100) << false << false;
        QTest::newRow("both") << true << true << true << QSizeF(800, 800) << true << true;
        QTest::newRow("both, flag 0") << true << true << false << QSizeF(800, 800) << true << false;
        // At 150 × 80 the page is smaller than the viewport both ways, so neither bar shows even
        // with the flag on.
        QTest::newRow("content fits") << true << true << true << QSizeF(150, 80) << false << false;
    }

    void scrollbarVisibility()
    {
        QFETCH(bool, vertical);
        QFETCH(bool, horizontal);
        QFETCH(bool, flag);
        QFETCH(QSizeF, page);
        QFETCH(bool, verticalBar);
        QFETCH(bool, horizontalBar);
        auto viewport = make({200, 100}, page, vertical, horizontal, flag);
        QCOMPARE(viewport->scrollbarShown(Qt::Vertical), verticalBar);
        QCOMPARE(viewport->scrollbarShown(Qt::Horizontal), horizontalBar);
        // A bar that is not shown reports an empty handle, so callers can test the rectangle
        // instead of asking for visibility first.
        QCOMPARE(viewport->scrollbarHandle(Qt::Vertical).isEmpty(), !verticalBar);
        QCOMPARE(viewport->scrollbarHandle(Qt::Horizontal).isEmpty(), !horizontalBar);
        if (verticalBar) {
            const QRectF handle = viewport->scrollbarHandle(Qt::Vertical);
            QVERIFY(viewport->scrollbarAt(handle.center()));
            // The handle lies within the last 10 pixels of the 200 pixel wide viewport.
            QVERIFY(handle.right() <= 200 && handle.right() > 190);
        }
        QVERIFY(!viewport->scrollbarAt({100, 50}));
    }

    void scrollbarDragMapsToOffset()
    {
        auto viewport = make({200, 100}, {200, 1000});
        const QRectF handle = viewport->scrollbarHandle(Qt::Vertical);
        QCOMPARE(handle.top(), 2.0);
        // The track keeps 2 pixels free at each end, hence 100 - 4, and the handle's top can move
        // over what its own height leaves.
        const double travel = 100 - 4 - handle.height();
        QVERIFY(travel > 0);

        // On the handle the press itself is claimed and starts the drag, with no threshold to
        // cross.
        QVERIFY(viewport->pointerDown(-1, handle.center()));
        QVERIFY(viewport->dragging());
        QVERIFY(viewport->pointerMove(-1, handle.center() + QPointF(0, travel / 2)));
        // The offset is proportional to the handle's travel: the content can scroll 1000 - 100 =
        // 900, so half the travel gives 450.
        QCOMPARE(viewport->offset().y(), 450.0);
        QCOMPARE(viewport->scrollbarHandle(Qt::Vertical).top(), 2 + travel / 2);
        // Past the track's end the content stays at its end.
        QVERIFY(viewport->pointerMove(-1, handle.center() + QPointF(0, 500)));
        QCOMPARE(viewport->offset().y(), 900.0);
        viewport->pointerUp(-1);
        // A scrollbar drag does not fling.
        QVERIFY(!viewport->flicking());
        QVERIFY(!viewport->dragging());
    }

    void hugeContentRendersCheaply()
    {
        auto viewport = make({200, 100}, {200, 100000});
        viewport->configure(true, false, true, {200, 100000}, QColor(0, 128, 255));
        // Clamped to the last viewport height of the page: 100000 - 100 = 99900.
        viewport->setOffset({0, 1e12});
        QCOMPARE(viewport->offset(), QPointF(0, 99900));
        QCOMPARE(viewport->contentItem()->y(), -99900.0);

        const QImage image = _window->grabWindow();
        QVERIFY(!image.isNull());
        // The grabbed image is in physical pixels, so viewport coordinates are multiplied by this
        // ratio before a pixel is read.
        const double dpr = image.devicePixelRatio();
        QCOMPARE(image.pixelColor(QPoint(int(50 * dpr), int(50 * dpr))), QColor(0, 128, 255));
        // The scrollbar handle sits at the end of its track, drawn darker
        // over the page.
        const QPointF handle = viewport->scrollbarHandle(Qt::Vertical).center();
        QVERIFY(handle.y() > 80);
        const QColor bar = image.pixelColor((handle * dpr).toPoint());
        // The page's blue is 255, so a value under 200 can only come from the handle drawn over
        // it.
        QVERIFY2(bar.blue() < 200, qPrintable(bar.name()));
        // Outside the viewport the window shows through.
        QVERIFY(image.pixelColor(QPoint(int(300 * dpr), int(200 * dpr))) != QColor(0, 128, 255));

        // A transparent page leaves the content unfilled.
        viewport->configure(true, false, true, {200, 100000}, std::nullopt);
        const QImage bare = _window->grabWindow();
        QVERIFY(bare.pixelColor(QPoint(int(50 * dpr), int(50 * dpr))) != QColor(0, 128, 255));
    }

    void offsetSurvivesConfigure()
    {
        auto viewport = make({200, 100}, {500, 800}, true, true);
        viewport->setOffset({250, 600});
        // Created after setOffset, so it counts only what the configure call emits. A change of
        // colour alone must not report an offset change.
        QSignalSpy changed(viewport.get(), &ScrollingViewport::offsetChanged);
        viewport->configure(true, true, true, {500, 800}, QColor(Qt::red));
        QCOMPARE(viewport->offset(), QPointF(250, 600));
        QCOMPARE(changed.count(), 0);

        // Shrunk content clamps the offsets to its new end.
        viewport->configure(true, true, true, {300, 400}, QColor(Qt::red));
        // The new ends are 300 - 200 = 100 and 400 - 100 = 300, both below the old offset of (250,
        // 600).
        QCOMPARE(viewport->offset(), QPointF(100, 300));
        QCOMPARE(viewport->contentItem()->position(), QPointF(-100, -300));
        // Turning a direction off drops its offset.
        viewport->configure(true, false, true, {300, 400}, QColor(Qt::red));
        QCOMPARE(viewport->offset(), QPointF(0, 300));
        // Garbage sizes read as empty content.
        viewport->configure(true, true, true, {qQNaN(), -5}, QColor(Qt::red));
        QCOMPARE(viewport->offset(), QPointF(0, 0));
        QCOMPARE(viewport->contentSize(), QSizeF(0, 0));
    }

    void unknownPointersAreIgnored()
    {
        auto viewport = make({200, 100}, {200, 800});
        // Pointer 7 was never pressed, so its move, lift and cancel leave the viewport as it was.
        QVERIFY(!viewport->pointerMove(7, {10, 10}));
        viewport->pointerUp(7);
        viewport->pointerCancel(7);
        viewport->pointerDown(1, {50, 50});
        // The pointer is known here but its position is not finite; the move is dropped before it
        // can reach the offset.
        QVERIFY(!viewport->pointerMove(1, {qInf(), qQNaN()}));
        viewport->pointerUp(1);
        QCOMPARE(viewport->offset(), QPointF(0, 0));
    }

    void wheelScrollsAlongItsAxis()
    {
        // One notch is an angle of 120 and scrolls the style hints' line count times 20 pixels,
        // for example 60 pixels for 3 lines.
        const double notch = QGuiApplication::styleHints()->wheelScrollLines() * 20.0;
        auto viewport = make({200, 100}, {500, 800});
        QVERIFY(viewport->wheel({0, -120}));
        QCOMPARE(viewport->offset(), QPointF(0, notch));
        // Exact trackpad pixels win over the notch angle.
        QVERIFY(viewport->wheel({0, -120}, {0, 7}));
        // The pixel delta of 7 scrolls back up by 7; had the angle of -120 been used, the offset
        // would have grown by another notch.
        QCOMPARE(viewport->offset(), QPointF(0, notch - 7));
        QVERIFY(viewport->wheel({0, 100000}, {0, 100000}));
        QCOMPARE(viewport->offset(), QPointF(0, 0));
        // Already at the top, so there is nothing to scroll and the wheel turn is not taken.
        QVERIFY(!viewport->wheel({0, 120}));

        // A horizontal-only viewport takes only the sideways part.
        auto sideways = make({200, 100}, {500, 800}, false, true);
        QVERIFY(!sideways->wheel({0, -120}));
        QVERIFY(sideways->wheel({-120, 0}));
        QCOMPARE(sideways->offset(), QPointF(notch, 0));

        auto release = sideways->hold();
        // There is still room to scroll sideways, so the refusal comes from the hold.
        QVERIFY(!sideways->wheel({-120, 0}));
        release();
    }

    void devicesThatDrag()
    {
        QVERIFY(ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::Mouse));
        QVERIFY(ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::TouchScreen));
        QVERIFY(ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::Stylus));
        QVERIFY(ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::TouchPad));
        // A device Qt cannot classify still drags; of the types tried here only the keyboard does
        // not.
        QVERIFY(ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::Unknown));
        QVERIFY(!ScrollingDragBehavior::dragsWith(QInputDevice::DeviceType::Keyboard));
    }

    void flingDecelerates()
    {
        const auto fling = ScrollingDragBehavior::AxisFling::from(100, 1e9);
        QVERIFY(fling.active);
        // The speed of 1e9 is cut to the maximum of 2500.
        QCOMPARE(fling.velocity, ScrollingDragBehavior::maximumFlickVelocity);
        // v² / 2a: 2500² / 3000.
        QCOMPARE(fling.positionAt(100), 100 + 2500.0 * 2500.0 / 3000.0);
        QCOMPARE(fling.positionAt(fling.duration() + 1), fling.positionAt(fling.duration()));
        // A release speed of 10 is too slow to start a fling, and NaN does not start one either.
        QVERIFY(!ScrollingDragBehavior::AxisFling::from(0, 10).active);
        QVERIFY(!ScrollingDragBehavior::AxisFling::from(0, qQNaN()).active);
        const auto back = ScrollingDragBehavior::AxisFling::from(1000, -600);
        // A negative speed runs towards the start with the same deceleration: 600² / 3000 = 120,
        // so it rests at 880.
        QCOMPARE(back.positionAt(back.duration()), 1000 - 600.0 * 600.0 / 3000.0);
    }
};

// Creates the application and runs the private slots, with initTestCase first and cleanupTestCase
// last. Because the Q_OBJECT class is defined in a .cpp file, its moc output has to be included
// after it.
QTEST_MAIN(ScrollingElementTest)
#include "scrolling_element_test.moc"
