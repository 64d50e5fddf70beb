// What the canvas shows and which touches it takes, checked through a real
// window (its grabbed frames and its input), not through a picture painted
// larger than the items: open sub-pages over buttons, page backgrounds that
// do not decode, rounded slider borders, null style values and a design size
// of nothing.

#include <QImage>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/engine/screensaver_controller.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/test_util.h"

class CanvasWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tapOnAnOpenSubpage_data();
    void tapOnAnOpenSubpage();
    void aBackgroundThatDoesNotDecodeLeavesNoOldPicture();
    void aRoundedSliderKeepsItsWholeBorder();
    void nullStyleValuesAreAbsent();
    void aDesignSizeOfNothingIsLaidOutAndTouchable();
};

#ifndef Q_MOC_RUN
namespace {

using MakeProject = std::function<QByteArray(const QString& folder)>;

bool near(QColor actual, QColor expected, int tolerance = 16)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

QString describe(QColor colour)
{
    return colour.name(QColor::HexArgb);
}

// How long a start may take: a hostile start page (thousands of nested
// elements, a full-size background) takes seconds on a busy machine.
constexpr int kStartWait = 30000;

// A running screen in a 960 x 600 window: a design of 1920 x 1200 is drawn
// at scale 0.5 without bands.
struct Fixture {
    QTemporaryDir folder;
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    explicit Fixture(const MakeProject& makeProject)
    {
        QImage red(40, 20, QImage::Format_RGB32);
        red.fill(QColor(255, 0, 0));
        red.save(folder.filePath("red.png"));
        TestUtil::writeFile(folder.filePath("broken.png"), "not a picture at all");
        const Json document = JsonTestUtil::parse(makeProject(folder.path()));
        window.resize(960, 600);
        screen = new EmulatorScreen(document, QStringLiteral("test"));
        screen->setParentItem(window.contentItem());
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        // The controller link finishes closing on the event loop.
        QTest::qWait(250);
    }

    // The start page is shown and the window sized (twice, then the
    // screensaver waits); the window then gets its test size again.
    bool ready(const std::string& startPage = "one")
    {
        if (!QTest::qWaitFor([&] {
                auto* saver = screen->state().screensaver();
                return saver && saver->isWaiting() && screen->state().canvas()
                       && screen->state().canvas()->currentPageId == std::optional<std::string>(startPage);
            }, kStartWait))
            return false;
        window.resize(960, 600);
        return QTest::qWaitFor([&] { return window.width() == 960 && std::abs(screen->canvasScale() - 0.5) < 1e-9; });
    }

    static QPoint at(double x, double y) { return QPoint(int(x / 2), int(y / 2)); }
    QColor pixel(double x, double y) { return window.grabWindow().pixelColor(at(x, y)); }
    Json& element(const std::string& id)
    {
        for (Json& page : screen->state().document()["pages"])
            for (Json& element : page["elements"])
                if (DocValues::memberText(element, "id") == id)
                    return element;
        qFatal("no element %s", id.c_str());
    }
    std::optional<std::string> page() { return screen->state().canvas()->currentPageId; }
    void tap(double x, double y)
    {
        static QPointingDevice* device = QTest::createTouchDevice();
        QTest::touchEvent(&window, device).press(0, at(x, y), &window);
        QTest::touchEvent(&window, device).release(0, at(x, y), &window);
    }
};

QByteArray head(const QString& folder)
{
    return R"J("_project_path": ")J" + folder.toUtf8()
           + R"J(", "websocket_url": "ws://127.0.0.1:9", "screensaver_time": "600", "screensaver_link_id": "90")J";
}

} // namespace

void CanvasWindowTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void CanvasWindowTest::tapOnAnOpenSubpage_data()
{
    QTest::addColumn<QByteArray>("background");
    QTest::addColumn<bool>("reachesTheButton");
    QTest::newRow("a grey sub-page covers the button") << QByteArray("#808080") << false;
    QTest::newRow("a transparent sub-page lets the tap through") << QByteArray("transparent") << true;
}

void CanvasWindowTest::tapOnAnOpenSubpage()
{
    QFETCH(QByteArray, background);
    QFETCH(bool, reachesTheButton);
    // Page "one" (blue) holds "btn" at 100,100 400x200, whose release shows
    // page "two", and "opener" at 1200,100, whose release opens the sub-page
    // "pop" at 0,0 800x600 over "btn"; "pop" holds one small button at its
    // bottom right.
    Fixture f([&](const QString& folder) {
        return "{" + head(folder) + R"J(, "pages": [
          {"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
            {"id": "btn", "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "200",
                                           "background-color": "#FF0000"}},
             "action0": [{"type": "PROPERTY", "property": "SHOW", "value": "two"}]},
            {"id": "opener", "states": {"0": {"left": "1200", "top": "100", "width": "200", "height": "200",
                                              "background-color": "#FFFF00"}},
             "action0": [{"type": "PROPERTY", "property": "SHOW_SUBPAGE", "value": "pop"}]}]},
          {"id": "two", "name": "Two", "background_color": "#00FF00", "elements": []},
          {"id": "pop", "name": "SubPage Pop", "x": 0, "y": 0, "width": 800, "height": 600,
           "background_color": ")J" + background + R"J(", "elements": [
            {"id": "inside", "states": {"0": {"left": "700", "top": "500", "width": "100", "height": "100",
                                              "background-color": "#FFFFFF"}}}]}
        ]})J";
    });
    QVERIFY(f.ready());
    f.tap(1300, 200);
    QTRY_COMPARE(f.screen->state().canvas()->openSubpages.size(), std::size_t{1});
    QTRY_VERIFY(near(f.pixel(750, 550), QColor(255, 255, 255)));
    if (!reachesTheButton)
        QVERIFY2(near(f.pixel(300, 200), QColor(128, 128, 128)), qPrintable(describe(f.pixel(300, 200))));

    // The empty part of the sub-page, right over the button.
    f.tap(300, 200);
    Json& button = f.element("btn");
    if (reachesTheButton) {
        QVERIFY(DocValues::member(button["attributes"], "Time"));
        QTRY_COMPARE(f.page(), std::optional<std::string>("two"));
    } else {
        QTest::qWait(100);
        QVERIFY(!DocValues::member(button, "_is_pressed"));
        const Json* attributes = DocValues::member(button, "attributes");
        QVERIFY(!attributes || !DocValues::member(*attributes, "Time"));
        QCOMPARE(f.page(), std::optional<std::string>("one"));
    }
}

void CanvasWindowTest::aBackgroundThatDoesNotDecodeLeavesNoOldPicture()
{
    // Page "one" shows a red picture over the whole page; page "two" names a
    // file that is not a picture, over green.
    Fixture f([](const QString& folder) {
        return "{" + head(folder) + R"J(, "pages": [
          {"id": "one", "name": "One", "background_color": "#0000FF", "background_image": "red.png", "elements": [
            {"id": "btn", "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "200",
                                           "background-color": "#FFFFFF"}},
             "action0": [{"type": "PROPERTY", "property": "SHOW", "value": "two"}]}]},
          {"id": "two", "name": "Two", "background_color": "#00FF00", "background_image": "broken.png",
           "elements": []}
        ]})J";
    });
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(1500, 900), QColor(255, 0, 0)));
    f.tap(300, 200);
    QTRY_COMPARE(f.page(), std::optional<std::string>("two"));
    // Long enough for the failed decode to come back.
    QTest::qWait(300);
    QTRY_VERIFY2(near(f.pixel(1500, 900), QColor(0, 255, 0)), qPrintable(describe(f.pixel(1500, 900))));
}

void CanvasWindowTest::aRoundedSliderKeepsItsWholeBorder()
{
    // A track at 400,400 of 800 x 200 with corners of radius 100 and a
    // magenta line 40 wide along them: 20 of it lies outside the box. No
    // knob, value 0: the track state alone is drawn.
    Fixture f([](const QString& folder) {
        return "{" + head(folder) + R"J(, "pages": [
          {"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
            {"id": "dimmer", "type": "slider", "attributes": {"Value": "0"}, "current_state": "0",
             "states": {"0": {"left": "400", "top": "400", "width": "800", "height": "200",
                              "background-color": "#00FF00", "border-width": "40", "border-color": "#FF00FF",
                              "border-radius": "100", "slider-touch-size": "0"},
                        "1": {"left": "400", "top": "400", "width": "800", "height": "200"}}}]}
        ]})J";
    });
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(800, 500), QColor(0, 255, 0)));
    const QImage frame = f.window.grabWindow();
    // The outer half of the line above, below, left and right of the box.
    for (const QPointF& point : {QPointF(800, 388), QPointF(800, 612), QPointF(388, 500), QPointF(1212, 500)})
        QVERIFY2(near(frame.pixelColor(Fixture::at(point.x(), point.y())), QColor(255, 0, 255)),
                 qPrintable(QStringLiteral("%1,%2: %3").arg(point.x()).arg(point.y())
                                .arg(describe(frame.pixelColor(Fixture::at(point.x(), point.y()))))));
    // And nothing beyond it.
    QVERIFY(near(frame.pixelColor(Fixture::at(800, 370)), QColor(0, 0, 255)));
}

void CanvasWindowTest::nullStyleValuesAreAbsent()
{
    // A white box with null icon, placement and alignment values: nothing but
    // white is drawn in it (no glyphs of the word "null").
    Fixture f([](const QString& folder) {
        return "{" + head(folder) + R"J(, "pages": [
          {"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
            {"id": "plain", "states": {"0": {"left": "200", "top": "200", "width": "600", "height": "300",
                                             "background-color": "#FFFFFF", "icon": null, "icon-color": "#000000",
                                             "icon-font-size": "120", "icon-size": null, "icon-position": null,
                                             "image": null, "text-align": null, "text-position": null}}}]}
        ]})J";
    });
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(500, 350), QColor(255, 255, 255)));
    const QImage frame = f.window.grabWindow();
    int ink = 0;
    for (int y = Fixture::at(0, 210).y(); y < Fixture::at(0, 490).y(); ++y)
        for (int x = Fixture::at(210, 0).x(); x < Fixture::at(790, 0).x(); ++x)
            if (!near(frame.pixelColor(x, y), QColor(255, 255, 255), 40))
                ++ink;
    QCOMPARE(ink, 0);
}

void CanvasWindowTest::aDesignSizeOfNothingIsLaidOutAndTouchable()
{
    // Zero by zero stands in as 1920 x 1200: the page's background is drawn
    // over the whole canvas and its button takes a tap.
    Fixture f([](const QString& folder) {
        return "{" + head(folder) + R"J(, "global_width": 0, "global_height": 0, "pages": [
          {"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
            {"id": "btn", "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "200",
                                           "background-color": "#FF0000"}},
             "action0": [{"type": "PROPERTY", "property": "SHOW", "value": "two"}]}]},
          {"id": "two", "name": "Two", "background_color": "#00FF00", "elements": []}
        ]})J";
    });
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(1800, 1100), QColor(0, 0, 255)));
    QCOMPARE(f.screen->canvas()->size(), QSizeF(1920, 1200));
    f.tap(300, 200);
    QTRY_COMPARE(f.page(), std::optional<std::string>("two"));
    QTRY_VERIFY(near(f.pixel(1800, 1100), QColor(0, 255, 0)));
}

#endif // Q_MOC_RUN

QTEST_MAIN(CanvasWindowTest)
#include "canvas_window_test.moc"
