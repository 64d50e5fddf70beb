// Scrolling viewports on the running screen: a real window, the canvas's own
// pointer routing, pixels read back from the window.

#include <cmath>
#include <functional>

#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/canvas/scrolling_element.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/test_util.h"

class ScrollingScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void contentViewsAreRealRegisteredViews();
    void tapOnARowPressesAndReleasesIt();
    void mouseDragScrollsAndLetsTheRowGo();
    void horizontalViewportScrollsSideways();
    void sliderInsideHoldsTheViewport();
    void wheelScrollsAPageOfHundredThousandPixels();
};

#ifndef Q_MOC_RUN
namespace {

// Page "main" (blue), drawn 1:1 in a 1920 x 1200 window:
// - "box" at 100,100 400x300 shows page "List" vertically;
// - "wide" at 600,100 400x300 shows page "strip" horizontally;
// - "tall" at 1100,100 400x300 shows page "huge" (100,000 pixels high).
// "List" (400 x 1200, white): "row0" red at the top (green while pressed,
// local feedback), "row5" yellow at 500, a slider at 900.
// "strip" (1600 x 300, green) holds a red box at 1200.
QByteArray project()
{
    return R"J({"websocket_url": "ws://127.0.0.1:9", "global_width": "1920", "global_height": "1200",
      "pages": [
        {"id": "main", "name": "Main", "background_color": "#0000FF", "elements": [
          {"id": "box", "type": "scrolling", "attributes": {"SubPage Show": "List", "Type Scrolling": "Vertical"},
           "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "300", "background-color": "#000000"}}},
          {"id": "wide", "type": "scrolling", "attributes": {"SubPage Show": "strip", "Type Scrolling": "Horizontal"},
           "states": {"0": {"left": "600", "top": "100", "width": "400", "height": "300"}}},
          {"id": "tall", "type": "scrolling", "attributes": {"SubPage Show": "huge"},
           "states": {"0": {"left": "1100", "top": "100", "width": "400", "height": "300"}}}
        ]},
        {"id": "list", "name": "List", "subpage": "1", "width": 400, "height": 1200, "background_color": "#FFFFFF",
         "elements": [
          {"id": "row0", "type": "button", "attributes": {"Type Feedback": "Local"}, "current_state": "0",
           "states": {"0": {"left": "0", "top": "0", "width": "400", "height": "100", "background-color": "#FF0000"},
                      "1": {"left": "0", "top": "0", "width": "400", "height": "100", "background-color": "#00FF00"}}},
          {"id": "row5", "type": "button",
           "states": {"0": {"left": "0", "top": "500", "width": "400", "height": "100", "background-color": "#FFFF00"}}},
          {"id": "level", "type": "slider", "attributes": {"Value": "0"}, "current_state": "0",
           "states": {"0": {"left": "20", "top": "900", "width": "360", "height": "60", "background-color": "#000080",
                            "slider-type": "Horizontal", "slider-touch-size": "40"},
                      "1": {"left": "20", "top": "900", "width": "360", "height": "60", "background-color": "#FF8000"}}}
        ]},
        {"id": "strip", "name": "Strip", "width": 1600, "height": 300, "background_color": "#00FF00", "elements": [
          {"id": "far", "states": {"0": {"left": "1200", "top": "0", "width": "200", "height": "300",
                                         "background-color": "#FF0000"}}}
        ]},
        {"id": "huge", "name": "Huge", "width": 400, "height": 100000, "background_color": "#FF00FF", "elements": [
          {"id": "end", "states": {"0": {"left": "0", "top": "99900", "width": "400", "height": "100",
                                         "background-color": "#FFFF00"}}}
        ]}
      ]})J";
}

bool near(QColor actual, QColor expected, int tolerance = 16)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

struct Fixture {
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    Fixture()
    {
        window.resize(1920, 1200);
        screen = new EmulatorScreen(JsonTestUtil::parse(project()), QStringLiteral("test"));
        screen->setParentItem(window.contentItem());
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        // The controller link finishes closing on the event loop.
        QTest::qWait(250);
    }

    bool ready()
    {
        if (!QTest::qWaitFor([&] {
                return screen->state().canvas() && screen->state().canvas()->currentPageId == std::optional<std::string>("main")
                       && screen->canvas() && screen->canvas()->viewForKey("emu-list-0.scroll-0");
            }))
            return false;
        window.resize(1920, 1200);
        return QTest::qWaitFor([&] { return std::abs(screen->canvasScale() - 1.0) < 1e-9; });
    }

    EmulatorCanvas& canvas() { return *screen->canvas(); }
    // The viewport of the scrolling view `key` (which the test's project has).
    ScrollingViewport& viewport(const std::string& key)
    {
        EmulatorElementView* view = canvas().viewForKey(key);
        ScrollingViewport* found = view ? view->viewport() : nullptr;
        if (!found)
            qFatal("no viewport %s", key.c_str());
        return *found;
    }
    Json& element(const std::string& page, const std::string& id)
    {
        for (Json& candidate : screen->state().document()["pages"])
            if (DocValues::memberText(candidate, "id") == page)
                for (Json& record : candidate["elements"])
                    if (DocValues::memberText(record, "id") == id)
                        return record;
        static Json none;
        return none;
    }
    QColor pixel(int x, int y) { return window.grabWindow().pixelColor(x, y); }

    // A mouse drag in steps of 10 pixels, each step waited for until drawn.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        const QPoint delta = to - from;
        const int steps = std::max(1, std::max(std::abs(delta.x()), std::abs(delta.y())) / 10);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(&window, from + delta * i / steps);
            QTest::qWait(5);
        }
    }
};

} // namespace

void ScrollingScreenTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void ScrollingScreenTest::contentViewsAreRealRegisteredViews()
{
    Fixture f;
    QVERIFY(f.ready());
    ScrollingViewport& viewport = f.viewport("emu-main-0");
    // The rows of the shown page live in the viewport's content, under the
    // shown page's id and the scrolling element's index path.
    EmulatorElementView* row = f.canvas().viewForKey("emu-list-0.scroll-0");
    QVERIFY(row);
    QCOMPARE(row->parentItem(), viewport.contentItem());
    QVERIFY(f.canvas().viewForKey("emu-list-0.scroll-1"));
    QVERIFY(f.screen->state().registry().lookup("row0", std::string_view("list")));
    // Drawn: the white page with its red top row inside the black box,
    // clipped to the box (the yellow row at 500 is below the box).
    QTRY_VERIFY(near(f.pixel(300, 150), QColor(255, 0, 0)));
    QVERIFY(near(f.pixel(300, 300), QColor(255, 255, 255)));
    QVERIFY(near(f.pixel(300, 420), QColor(0, 0, 255)));
    // A vertical-only viewport lends its width to the content.
    QCOMPARE(viewport.contentSize(), QSizeF(400, 1200));
}

void ScrollingScreenTest::tapOnARowPressesAndReleasesIt()
{
    Fixture f;
    QVERIFY(f.ready());
    Json& row = f.element("list", "row0");
    QTest::mousePress(&f.window, Qt::LeftButton, {}, QPoint(300, 150));
    QCOMPARE(row["_is_pressed"], Json(true));
    QTRY_VERIFY(near(f.pixel(300, 120), QColor(0, 255, 0)));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(300, 150));
    QCOMPARE(row["_is_pressed"], Json(false));
    QCOMPARE(f.viewport("emu-main-0").offset(), QPointF(0, 0));
}

void ScrollingScreenTest::mouseDragScrollsAndLetsTheRowGo()
{
    Fixture f;
    QVERIFY(f.ready());
    Json& row = f.element("list", "row0");
    ScrollingViewport& viewport = f.viewport("emu-main-0");
    f.drag(QPoint(300, 180), QPoint(300, 180 - 250));
    // Once the drag scrolls, the row it started on is let go.
    QCOMPARE(row["_is_pressed"], Json(false));
    QVERIFY2(viewport.offset().y() > 150, qPrintable(QString::number(viewport.offset().y())));
    QCOMPARE(viewport.offset().x(), 0.0);
    const int scrolled = int(std::lround(viewport.offset().y()));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(300, 180 - 250));
    // The release at speed flings the content on in the same direction, up
    // to the end of the page at most; then the yellow row is drawn where the
    // offset puts it.
    QTRY_VERIFY(!viewport.flicking());
    QVERIFY(viewport.offset().y() >= scrolled);
    QVERIFY(viewport.offset().y() <= 1200 - 300);
    const int yellowTop = 100 + 500 - int(std::lround(viewport.offset().y()));
    if (yellowTop + 50 > 100 && yellowTop + 50 < 400)
        QTRY_VERIFY(near(f.pixel(300, yellowTop + 50), QColor(255, 255, 0)));
}

void ScrollingScreenTest::horizontalViewportScrollsSideways()
{
    Fixture f;
    QVERIFY(f.ready());
    ScrollingViewport& viewport = f.viewport("emu-main-1");
    // An up-and-down drag does nothing in a horizontal viewport.
    f.drag(QPoint(800, 350), QPoint(800, 150));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(800, 150));
    QCOMPARE(viewport.offset(), QPointF(0, 0));
    // A sideways drag brings the red box at 1200 into view.
    f.drag(QPoint(950, 250), QPoint(950 - 350, 250));
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(600, 250));
    QTRY_VERIFY(!viewport.flicking());
    QVERIFY2(viewport.offset().x() > 250, qPrintable(QString::number(viewport.offset().x())));
    QCOMPARE(viewport.offset().y(), 0.0);
    const int redLeft = 600 + 1200 - int(std::lround(viewport.offset().x()));
    if (redLeft + 20 < 1000)
        QTRY_VERIFY(near(f.pixel(redLeft + 20, 250), QColor(255, 0, 0)));
}

void ScrollingScreenTest::sliderInsideHoldsTheViewport()
{
    Fixture f;
    QVERIFY(f.ready());
    ScrollingViewport& viewport = f.viewport("emu-main-0");
    viewport.setOffset(QPointF(0, 800));
    QSignalSpy frames(&f.window, &QQuickWindow::frameSwapped);
    f.canvas().scheduleRebuild();
    QTRY_VERIFY(frames.count() > 0);
    // The slider's track is at content 20,900: on the window 120,200; its
    // knob sits at the left end at value 0.
    Json& slider = f.element("list", "level");
    f.drag(QPoint(140, 230), QPoint(400, 130));
    QCOMPARE(slider["_is_pressed"], Json(true));
    // The slider moved; the viewport stayed where it was.
    const double value = DocValues::readReal(DocValues::asText(slider["attributes"]["Value"])).value_or(-1);
    QVERIFY2(value > 50, qPrintable(QString::number(value)));
    QCOMPARE(viewport.offset(), QPointF(0, 800));
    QVERIFY(viewport.held());
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(400, 130));
    QVERIFY(!viewport.held());
    QCOMPARE(slider["_is_pressed"], Json(false));
}

void ScrollingScreenTest::wheelScrollsAPageOfHundredThousandPixels()
{
    Fixture f;
    QVERIFY(f.ready());
    ScrollingViewport& viewport = f.viewport("emu-main-2");
    QCOMPARE(viewport.maximumOffset(), QPointF(0, 100000 - 300));
    // Turning the wheel towards the end, far more than needed.
    for (int i = 0; i < 2000 && viewport.offset().y() < 100000 - 300; ++i) {
        QWheelEvent wheel(QPointF(1300, 250), f.window.mapToGlobal(QPointF(1300, 250)), QPoint(0, -3000),
                          QPoint(0, -120 * 25), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&f.window, &wheel);
    }
    QCOMPARE(viewport.offset(), QPointF(0, 100000 - 300));
    // The yellow element at the very end shows at the bottom of the box.
    QTRY_VERIFY(near(f.pixel(1300, 350), QColor(255, 255, 0)));
    QVERIFY(near(f.pixel(1300, 150), QColor(255, 0, 255)));
}

QTEST_MAIN(ScrollingScreenTest)
#include "scrolling_screen_test.moc"
#endif
