// The kiosk hold area in a real window: which pointer sequences complete a
// hold, where the area lies, and that the touches and clicks it watches still
// reach what lies under it.

#include <memory>

#include <QElapsedTimer>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "widgets/kiosk_exit_hold.h"

// Sends synthetic touch and mouse input to a window with a KioskExitHoldLayer in it and watches
// holding() and holdCompleted. Most tests build a Fixture with a short hold and wait a multiple of
// it, so that a completion that is due has come; one test waits out the real default. The gesture
// test plays small step scripts from its data table, and the geometry test checks the rectangle
// and then probes its edges with presses. The last test loads the area from QML above a button to
// see that both react to the same input. The touch device made in initTestCase() is shared by all
// of them.
class KioskExitHoldTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsForTwentySecondsInRealTime();
    void gestures_data();
    void gestures();
    void deletedWhileHolding();
    void cornerGeometry_data();
    void cornerGeometry();
    void itemsUnderTheAreaStillGetTheirInput_data();
    void itemsUnderTheAreaStillGetTheirInput();

private:
    // Set once in initTestCase(), before any test sends a touch.
    QPointingDevice* _touchscreen = nullptr;
};

#ifndef Q_MOC_RUN
namespace {

// Milliseconds. The waits derive from it: 450 after a gesture, 300 after the deletion.
constexpr int kShortHold = 150;

// A 400 × 300 window with the area in it.
struct Fixture {
    QQuickWindow window;
    KioskExitHoldLayer* layer = nullptr;

    // The content item is sized by hand as well, so the layout is known without waiting for the
    // window's own resize to arrive.
    explicit Fixture(bool fullWindow, int holdMilliseconds = kShortHold)
    {
        window.resize(400, 300);
        window.contentItem()->setSize({400, 300});
        layer = new KioskExitHoldLayer(window.contentItem());
        layer->setFullWindow(fullWindow);
        layer->setHoldMilliseconds(holdMilliseconds);
        window.show();
    }
    // Runs before the window member is destroyed, so the layer goes first. A null layer is fine,
    // which deletedWhileHolding() relies on.
    ~Fixture() { delete layer; }
};

// Inside the corner form, and outside of it.
const QPoint kIn(370, 270);
// Outside the corner form only: with fullWindow set, a press here starts a hold.
const QPoint kOut(100, 100);

} // namespace
#endif

void KioskExitHoldTest::initTestCase()
{
    _touchscreen = QTest::createTouchDevice();
}

// Takes at least 40 seconds, since both parts run against the real default and not kShortHold.
void KioskExitHoldTest::holdsForTwentySecondsInRealTime()
{
    Fixture fixture(false, KioskExitHoldLayer::defaultHoldMilliseconds);
    QCOMPARE(fixture.layer->holdMilliseconds(), 20000);
    QElapsedTimer clock;
    qint64 completedAt = -1;
    // -1 stands for not completed; otherwise the time since the clock was last started. The clock
    // starts before each press, so the reading is never shorter than the hold itself.
    connect(fixture.layer, &KioskExitHoldLayer::holdCompleted, this, [&] { completedAt = clock.elapsed(); });

    // 19.9 seconds, then lifted: nothing.
    clock.start();
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // holding() can be checked on the next line.
    QTest::touchEvent(&fixture.window, _touchscreen).press(0, kIn);
    QVERIFY(fixture.layer->holding());
    QTest::qWait(19900);
    // A machine that stalled past 20 s may have completed it; it must never
    // do so early.
    QVERIFY2(completedAt < 0 || completedAt >= 20000, qPrintable(QString::number(completedAt)));
    if (completedAt >= 0)
        QSKIP("the machine stalled past 20 s while waiting for 19.9 s");
    QTest::touchEvent(&fixture.window, _touchscreen).release(0, kIn);
    QVERIFY(!fixture.layer->holding());
    // 19.9 s plus this half second passes the 20 s mark, so a timer still running after the lift
    // would show up.
    QTest::qWait(500);
    QCOMPARE(completedAt, -1);

    // 20 seconds: completed while the finger is still down.
    clock.restart();
    QTest::touchEvent(&fixture.window, _touchscreen).press(0, kIn);
    // The limit leaves 10 s of slack for a slow machine; the next check catches a hold that ends
    // early.
    QTRY_VERIFY_WITH_TIMEOUT(completedAt >= 0, 30000);
    QVERIFY2(completedAt >= 20000, qPrintable(QString::number(completedAt)));
    // Completion itself ends the hold, before the finger lifts.
    QVERIFY(!fixture.layer->holding());
    QTest::touchEvent(&fixture.window, _touchscreen).release(0, kIn);
    QTest::qWait(100);
}

void KioskExitHoldTest::gestures_data()
{
    // Steps: "t<id>+in" / "t<id>+out" a finger goes down inside / outside the
    // corner area, "t<id>>out" it moves out, "t<id>-" it lifts; "m+in",
    // "m+out", "m>out", "m-" the same for the mouse's left button; "cancel"
    // the touch screen cancels its touches; "hide", "show", "remove" (the
    // area leaves the window), "return" (it comes back).
    QTest::addColumn<QStringList>("steps");
    // The exact number of holdCompleted signals, so a hold that completes twice fails as well.
    QTest::addColumn<int>("completed");
    QTest::newRow("finger held") << QStringList{"t0+in"} << 1;
    QTest::newRow("finger lifted") << QStringList{"t0+in", "t0-"} << 0;
    QTest::newRow("touches cancelled") << QStringList{"t0+in", "cancel"} << 0;
    // Only the place of the press counts: moving out keeps the hold, and, as a later row shows,
    // moving in does not start one.
    QTest::newRow("finger moved out of the area") << QStringList{"t0+in", "t0>out"} << 1;
    QTest::newRow("second finger down and lifted") << QStringList{"t0+in", "t1+in", "t1-"} << 1;
    // The hold belongs to the finger that began it; a second finger inside does not take it over.
    QTest::newRow("first finger lifted, second stays") << QStringList{"t0+in", "t1+in", "t0-"} << 0;
    QTest::newRow("both down at once, second lifted") << QStringList{"t0+in t1+in", "t1-"} << 1;
    QTest::newRow("finger down outside") << QStringList{"t0+out"} << 0;
    QTest::newRow("finger outside, second inside") << QStringList{"t0+out", "t1+in"} << 1;
    QTest::newRow("finger outside moved in") << QStringList{"t0+out", "t0>in"} << 0;
    QTest::newRow("mouse held") << QStringList{"m+in"} << 1;
    QTest::newRow("mouse released") << QStringList{"m+in", "m-"} << 0;
    QTest::newRow("mouse moved out") << QStringList{"m+in", "m>out"} << 1;
    QTest::newRow("mouse pressed outside") << QStringList{"m+out"} << 0;
    // The finger started the hold, so the mouse's release must not end it.
    QTest::newRow("finger, then the mouse released") << QStringList{"t0+in", "m+in", "m-"} << 1;
    QTest::newRow("area hidden") << QStringList{"t0+in", "hide"} << 0;
    // Hiding ends the hold for good; showing the area again does not resume it under a finger
    // still down.
    QTest::newRow("area hidden and shown again") << QStringList{"t0+in", "hide", "show"} << 0;
    QTest::newRow("area removed from the window") << QStringList{"t0+in", "remove"} << 0;
    QTest::newRow("area removed and put back") << QStringList{"t0+in", "remove", "return"} << 0;
    QTest::newRow("hidden area") << QStringList{"hide", "t0+in"} << 0;
    QTest::newRow("lifted, held again") << QStringList{"t0+in", "t0-", "t0+in"} << 1;
}

void KioskExitHoldTest::gestures()
{
    QFETCH(QStringList, steps);
    QFETCH(int, completed);
    Fixture fixture(false);
    QSignalSpy spy(fixture.layer, &KioskExitHoldLayer::holdCompleted);
    const auto position = [](QStringView where) { return where == u"in" ? kIn : kOut; };
    // The last position of each finger that is down, because a release has to say where the finger
    // was.
    QHash<int, QPoint> fingers;
    for (const QString& step : steps) {
        if (step.startsWith('t')) {
            // Several fingers of one step go into one touch event.
            auto sequence = QTest::touchEvent(&fixture.window, _touchscreen);
            for (const QString& part : step.split(' ')) {
                // "t1+in" gives id 1, op '+' and place "in". The id is a single digit, since the
                // op is read at index 2.
                const int id = part.mid(1, 1).toInt();
                const QChar op = part.at(2);
                // The assignment inside the call stores the new position and passes it on; a
                // release takes the entry out of the map.
                if (op == '+')
                    sequence.press(id, fingers[id] = position(QStringView(part).mid(3)));
                else if (op == '>')
                    sequence.move(id, fingers[id] = position(QStringView(part).mid(3)));
                else
                    sequence.release(id, fingers.take(id));
            }
        } else if (step.startsWith('m')) {
            // Mouse steps carry no id, so everything sits one place earlier: "m>out" has its op at
            // index 1 and its place from index 2.
            const QChar op = step.at(1);
            // The release is sent at kOut even after a press inside, so it must end the hold
            // wherever the pointer is.
            if (op == '+')
                QTest::mousePress(&fixture.window, Qt::LeftButton, {}, position(QStringView(step).mid(2)));
            else if (op == '>')
                QTest::mouseMove(&fixture.window, position(QStringView(step).mid(2)));
            else
                QTest::mouseRelease(&fixture.window, Qt::LeftButton, {}, kOut);
        } else if (step == "cancel") {
            // Sent straight to the window and handled before sendEvent() returns. No releases
            // follow a cancel, hence the cleared map.
            QTouchEvent cancel(QEvent::TouchCancel, _touchscreen);
            QCoreApplication::sendEvent(&fixture.window, &cancel);
            fingers.clear();
        } else if (step == "hide") {
            fixture.layer->setVisible(false);
        } else if (step == "show") {
            fixture.layer->setVisible(true);
        } else if (step == "remove") {
            // Takes the area out of the scene but does not delete it; fixture.layer still points
            // to it for "return".
            fixture.layer->setParentItem(nullptr);
        } else if (step == "return") {
            fixture.layer->setParentItem(fixture.window.contentItem());
        } else {
            // A misspelt step in the table fails its row instead of being skipped, which could let
            // a row expecting 0 pass.
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // Three hold times, enough for a completion that is due and for a wrong second one. No row may
    // end still holding, not even those whose finger stays down.
    QTest::qWait(kShortHold * 3);
    QCOMPARE(spy.size(), completed);
    QVERIFY(!fixture.layer->holding());
}

void KioskExitHoldTest::deletedWhileHolding()
{
    // The full-window form, so that the press at kOut begins a hold.
    Fixture fixture(true);
    QTest::touchEvent(&fixture.window, _touchscreen).press(0, kOut);
    QVERIFY(fixture.layer->holding());
    delete fixture.layer;
    // Keeps the Fixture's destructor from deleting the layer a second time.
    fixture.layer = nullptr;
    // The window's events keep coming; nothing refers to the area any more.
    QTest::touchEvent(&fixture.window, _touchscreen).release(0, kOut);
    QTest::mouseClick(&fixture.window, Qt::LeftButton, {}, kIn);
    // Twice the hold time, so a timer that outlived the area would fire within the test.
    QTest::qWait(kShortHold * 2);
}

void KioskExitHoldTest::cornerGeometry_data()
{
    QTest::addColumn<bool>("fullWindow");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<qreal>("bottomInset");
    QTest::addColumn<QRectF>("expected");
    // The corner is 80 × 80 at the bottom right: 400 - 80 = 320 and 300 - 80 = 220. An inset of 30
    // lifts it to 190.
    QTest::newRow("corner") << false << QSize(400, 300) << 0.0 << QRectF(320, 220, 80, 80);
    QTest::newRow("corner above a bottom bar") << false << QSize(400, 300) << 30.0 << QRectF(320, 190, 80, 80);
    QTest::newRow("corner of a resized window") << false << QSize(1024, 600) << 0.0 << QRectF(944, 520, 80, 80);
    // A negative inset counts as 0; it must not push the area below the window's edge.
    QTest::newRow("corner, negative inset") << false << QSize(400, 300) << -5.0 << QRectF(320, 220, 80, 80);
    // The inset has no effect on the full-window form.
    QTest::newRow("full window") << true << QSize(400, 300) << 30.0 << QRectF(0, 0, 400, 300);
    QTest::newRow("full window, resized") << true << QSize(1024, 600) << 0.0 << QRectF(0, 0, 1024, 600);
}

void KioskExitHoldTest::cornerGeometry()
{
    QFETCH(bool, fullWindow);
    QFETCH(QSize, windowSize);
    QFETCH(qreal, bottomInset);
    QFETCH(QRectF, expected);
    Fixture fixture(fullWindow);
    fixture.layer->setBottomInset(bottomInset);
    // Resized after the area was set up, so the area has to follow its parent's size while keeping
    // form and inset.
    fixture.window.resize(windowSize);
    fixture.window.contentItem()->setSize(windowSize);
    const QRectF actual(fixture.layer->position(), fixture.layer->size());
    QCOMPARE(actual, expected);

    // A press just outside each edge starts nothing; just inside, a hold.
    const QRect inner = expected.toRect();
    // Each point leaves the rectangle by one pixel along one axis only, so every edge is probed
    // separately.
    const QList<QPoint> outside{inner.topLeft() - QPoint(1, 0), inner.topLeft() - QPoint(0, 1),
                                inner.bottomRight() + QPoint(1, 0), inner.bottomRight() + QPoint(0, 1)};
    for (const QPoint& point : outside) {
        // Edges on the window's border have no outside to press. The plain corner keeps 319, 220
        // and 320, 219; the full window keeps none.
        if (!QRect(QPoint(0, 0), windowSize).contains(point))
            continue;
        QTest::mousePress(&fixture.window, Qt::LeftButton, {}, point);
        QVERIFY2(!fixture.layer->holding(), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        QTest::mouseRelease(&fixture.window, Qt::LeftButton, {}, point);
    }
    for (const QPoint& point : {inner.topLeft(), inner.bottomRight()}) {
        QTest::mousePress(&fixture.window, Qt::LeftButton, {}, point);
        QVERIFY2(fixture.layer->holding(), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        // Released at once, well within the hold time, so the next press starts from a clean
        // state.
        QTest::mouseRelease(&fixture.window, Qt::LeftButton, {}, point);
        QVERIFY(!fixture.layer->holding());
    }
}

void KioskExitHoldTest::itemsUnderTheAreaStillGetTheirInput_data()
{
    // Both kinds of input are crossed with both forms of the area.
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("fullWindow");
    QTest::newRow("mouse, full window") << false << true;
    QTest::newRow("touch, full window") << true << true;
    QTest::newRow("mouse, corner") << false << false;
    QTest::newRow("touch, corner") << true << false;
}

void KioskExitHoldTest::itemsUnderTheAreaStillGetTheirInput()
{
    QFETCH(bool, touch);
    QFETCH(bool, fullWindow);
    // A button of the toolkit under the area, as QML places them.
    QQmlEngine engine;
    QQuickWindow view;
    view.resize(400, 300);
    QQmlComponent component(&engine);
    // The area is declared after the button and so lies above it. kIn at 370, 270 falls within
    // both, in either form.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import KroE
        Item {
            property int clicks: 0
            property alias area: area
            Button {
                x: 300; y: 200; width: 100; height: 100
                onClicked: parent.clicks++
            }
            KioskExitHoldLayer { id: area; holdMilliseconds: 150 }
        })",
                      QUrl());
    // The caller owns what create() returns. Declared after the engine and the view, the root is
    // destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* rootItem = qobject_cast<QQuickItem*>(root.get());
    QVERIFY(rootItem);
    // The area takes its place from this size, as the root is its parent; the position check below
    // depends on it.
    rootItem->setSize({400, 300});
    rootItem->setParentItem(view.contentItem());
    view.show();
    auto* area = root->property("area").value<KioskExitHoldLayer*>();
    QVERIFY(area);
    area->setFullWindow(fullWindow);
    QCOMPARE(area->position(), fullWindow ? QPointF(0, 0) : QPointF(320, 220));
    QSignalSpy completed(area, &KioskExitHoldLayer::holdCompleted);

    // A short tap: the button is clicked, the hold starts and ends.
    QSignalSpy holding(area, &KioskExitHoldLayer::holdingChanged);
    if (touch) {
        QTest::touchEvent(&view, _touchscreen).press(0, kIn);
        QTest::touchEvent(&view, _touchscreen).release(0, kIn);
    } else {
        QTest::mouseClick(&view, Qt::LeftButton, {}, kIn);
    }
    QTRY_COMPARE(rootItem->property("clicks").toInt(), 1);
    // One change to true at the press and one back to false at the release.
    QCOMPARE(holding.size(), 2);

    // A long press completes the hold; the button still sees its press and,
    // at the release, its click.
    if (touch)
        QTest::touchEvent(&view, _touchscreen).press(0, kIn);
    else
        QTest::mousePress(&view, Qt::LeftButton, {}, kIn);
    // Reached while still pressed. Exactly 1 also shows that the short tap before completed
    // nothing.
    QTRY_COMPARE(completed.size(), 1);
    if (touch)
        QTest::touchEvent(&view, _touchscreen).release(0, kIn);
    else
        QTest::mouseRelease(&view, Qt::LeftButton, {}, kIn);
    // The second click proves that completing the hold did not take the press away from the
    // button.
    QTRY_COMPARE(rootItem->property("clicks").toInt(), 2);
}

QTEST_MAIN(KioskExitHoldTest)
#include "kiosk_exit_hold_test.moc"
