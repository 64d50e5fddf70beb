// The running screen in a real window: what it draws where (scaling, black
// bands, backgrounds, colours, pictures, text, opacity), what touches and
// clicks do (hit rules, press and release, page switch, F3), and that input
// anywhere in the application keeps the screensaver away.

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "common/doc_values.h"
#include "emulator/canvas/custom_slider.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/engine/screensaver_controller.h"
#ifndef Q_MOC_RUN
#include "emulator/canvas/slider_view_item.h"
#endif
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/test_util.h"

class EmulatorScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void drawsTheStartPageScaledWithBands();
    void drawsTextInItsBox();
    void mousePressAndReleaseSwitchPage();
    void rightButtonReleasesWithoutPress();
    void touchRules_data();
    void touchRules();
    void f3AsksForAnotherProject();
    void inputAnywhereInTheApplicationIsActivity_data();
    void inputAnywhereInTheApplicationIsActivity();
    void drawsWhatItCanOfAHostileProject();
    void drawsASliderAtItsValue();
    void dragsASlider();
};

#ifndef Q_MOC_RUN
namespace {

// Page "one" (blue) holds, in design pixels:
// - "btn" at 100,100 400x200: red, green while pressed (local feedback); its
//   release shows page "two" (green);
// - "glass" over the right half of "btn", lets touches through ("Touch" 0);
// - "off" over the bottom strip of "btn", disabled: white at opacity 0.2;
// - "pic" at 1000,100 400x200: a magenta box under a stretched cyan picture;
// - "label" at 1000,600 600x200: yellow text from 10 pixels right of its left
//   edge.
QByteArray project(const QString& folder)
{
    return R"({"_project_path": ")" + folder.toUtf8() + R"(", "websocket_url": "ws://127.0.0.1:9", "screensaver_time": "600", "screensaver_link_id": "90",
      "pages": [
        {"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
          {"id": "btn", "attributes": {"Type Feedback": "Local"}, "current_state": "0",
           "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "200", "background-color": "#FF0000"},
                      "1": {"left": "100", "top": "100", "width": "400", "height": "200", "background-color": "#00FF00"}},
           "action0": [{"type": "PROPERTY", "property": "SHOW", "value": "two"}]},
          {"id": "glass", "attributes": {"Touch": "0"},
           "states": {"0": {"left": "300", "top": "100", "width": "200", "height": "150", "z-index": "5"}}},
          {"id": "off", "attributes": {"Enable": "0"},
           "states": {"0": {"left": "100", "top": "250", "width": "400", "height": "50", "z-index": "5",
                            "background-color": "#FFFFFF"}}},
          {"id": "pic", "states": {"0": {"left": "1000", "top": "100", "width": "400", "height": "200",
                                         "background-color": "#FF00FF", "image": "cyan.png"}}},
          {"id": "label", "states": {"0": {"left": "1000", "top": "600", "width": "600", "height": "200",
                                           "text": "HHHH", "text-color": "#FFFF00", "font-size": "80",
                                           "text-position": "left top", "text-x": "10"}}}
        ]},
        {"id": "two", "name": "Two", "background_color": "#00FF00", "elements": []}
      ]})";
}

Json* elementById(Json& document, const std::string& id)
{
    for (Json& page : document["pages"])
        for (Json& element : page["elements"])
            if (DocValues::memberText(element, "id") == id)
                return &element;
    return nullptr;
}

bool near(QColor actual, QColor expected, int tolerance = 12)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

// How long a start may take: a hostile start page (thousands of nested
// elements, a full-size background) takes seconds on a busy machine.
constexpr int kStartWait = 30000;

// A window with a running screen of the fixture project, sized by the screen
// to the design size and then made 960 x 1200, as a user might.
struct Fixture {
    QTemporaryDir folder;
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;
    int switches = 0;

    explicit Fixture(const std::function<QByteArray(const QString& folder)>& makeProject = project)
    {
        QImage cyan(40, 20, QImage::Format_RGB32);
        cyan.fill(QColor(0, 255, 255));
        cyan.save(folder.filePath("cyan.png"));
        const Json document = JsonTestUtil::parse(makeProject(folder.path()));
        window.resize(960, 1200);
        screen = new EmulatorScreen(document, QStringLiteral("test"));
        QObject::connect(screen, &EmulatorScreen::switchProjectRequested, [this] { ++switches; });
        screen->setParentItem(window.contentItem());
        window.show();
    }
    ~Fixture()
    {
        delete screen;
        // The controller link finishes closing on the event loop.
        QTest::qWait(250);
    }

    // The screen has chosen its start page and sized the window twice (the
    // screensaver timer starts after that); then the window gets its test
    // size.
    bool ready(const std::string& startPage = "one")
    {
        if (!QTest::qWaitFor([&] {
                auto* saver = screen->state().screensaver();
                return saver && saver->isWaiting() && screen->state().canvas()
                       && screen->state().canvas()->currentPageId == std::optional<std::string>(startPage);
            }, kStartWait))
            return false;
        window.resize(960, 1200);
        return QTest::qWaitFor([&] { return window.width() == 960 && std::abs(screen->canvasScale() - 0.5) < 1e-9; });
    }

    // A design point on the window: scale 0.5, 300 pixels of band above.
    static QPoint at(double x, double y) { return QPoint(int(x / 2), int(300 + y / 2)); }
    QColor pixel(double x, double y) { return window.grabWindow().pixelColor(at(x, y)); }
    Json& element(const std::string& id) { return *elementById(screen->state().document(), id); }
};

} // namespace


void EmulatorScreenTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void EmulatorScreenTest::drawsTheStartPageScaledWithBands()
{
    Fixture f;
    QVERIFY(f.ready());
    const QImage frame = f.window.grabWindow();
    QCOMPARE(frame.size(), QSize(960, 1200));
    // Black above and below the canvas, which is 960 x 600 in the middle.
    QCOMPARE(frame.pixelColor(480, 150), QColor(Qt::black));
    QCOMPARE(frame.pixelColor(480, 1050), QColor(Qt::black));
    QVERIFY(near(frame.pixelColor(Fixture::at(1800, 1100)), QColor(0, 0, 255)));
    QVERIFY(near(frame.pixelColor(Fixture::at(200, 150)), QColor(255, 0, 0)));
    // The disabled white strip at opacity 0.2 over the red button.
    QVERIFY(near(frame.pixelColor(Fixture::at(200, 280)), QColor(255, 51, 51), 16));
    // The picture covers its box; the box colour is left out under it.
    QVERIFY(near(frame.pixelColor(Fixture::at(1010, 110)), QColor(0, 255, 255)));
    QVERIFY(near(frame.pixelColor(Fixture::at(1390, 290)), QColor(0, 255, 255)));
}

void EmulatorScreenTest::drawsTextInItsBox()
{
    Fixture f;
    QVERIFY(f.ready());
    const QImage frame = f.window.grabWindow();
    // Yellow ink only inside the text box, which starts 10 design pixels in.
    int inside = 0;
    int before = 0;
    for (int y = Fixture::at(0, 600).y(); y < Fixture::at(0, 800).y(); ++y)
        for (int x = Fixture::at(990, 0).x(); x < Fixture::at(1620, 0).x(); ++x) {
            const QColor colour = frame.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() > 200 && colour.blue() < 80) {
                if (x < Fixture::at(1010, 0).x())
                    ++before;
                else
                    ++inside;
            }
        }
    QVERIFY2(inside > 100, qPrintable(QString::number(inside)));
    QCOMPARE(before, 0);
}

void EmulatorScreenTest::mousePressAndReleaseSwitchPage()
{
    Fixture f;
    QVERIFY(f.ready());
    Json& button = f.element("btn");
    QTest::mousePress(&f.window, Qt::LeftButton, {}, Fixture::at(200, 150));
    QCOMPARE(button["_is_pressed"], Json(true));
    // Local feedback shows state "1" while the button is held.
    QTRY_VERIFY(near(f.pixel(200, 150), QColor(0, 255, 0)));
    QTest::qWait(30);
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, Fixture::at(200, 150));
    QCOMPARE(button["_is_pressed"], Json(false));
    QVERIFY(DocValues::readInt(DocValues::asText(button["attributes"]["Time"])).value_or(-1) >= 30);
    QTRY_COMPARE(f.screen->state().canvas()->currentPageId, std::optional<std::string>("two"));
    QTRY_VERIFY(near(f.pixel(200, 150), QColor(0, 255, 0)));
    QVERIFY(near(f.pixel(1800, 1100), QColor(0, 255, 0)));
}

void EmulatorScreenTest::rightButtonReleasesWithoutPress()
{
    Fixture f;
    QVERIFY(f.ready());
    Json& button = f.element("btn");
    QTest::mousePress(&f.window, Qt::RightButton, {}, Fixture::at(200, 150));
    QVERIFY(!DocValues::member(button, "_is_pressed"));
    QTest::mouseRelease(&f.window, Qt::RightButton, {}, Fixture::at(200, 150));
    // The release still runs the release list and writes the held time.
    QVERIFY(DocValues::member(button["attributes"], "Time"));
    QTRY_COMPARE(f.screen->state().canvas()->currentPageId, std::optional<std::string>("two"));
}

void EmulatorScreenTest::touchRules_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("pressesButton");
    QTest::newRow("on the button") << QPointF(150, 150) << true;
    QTest::newRow("through the glass above it") << QPointF(400, 150) << true;
    QTest::newRow("on the disabled strip above it") << QPointF(200, 280) << false;
    QTest::newRow("on the page beside it") << QPointF(700, 150) << false;
}

void EmulatorScreenTest::touchRules()
{
    QFETCH(QPointF, point);
    QFETCH(bool, pressesButton);
    Fixture f;
    QVERIFY(f.ready());
    static QPointingDevice* device = QTest::createTouchDevice();
    const QPoint at = Fixture::at(point.x(), point.y());
    QTest::touchEvent(&f.window, device).press(0, at, &f.window);
    Json& button = f.element("btn");
    QCOMPARE(DocValues::member(button, "_is_pressed") != nullptr, pressesButton);
    QTest::touchEvent(&f.window, device).release(0, at, &f.window);
    if (pressesButton) {
        QCOMPARE(button["_is_pressed"], Json(false));
        QTRY_COMPARE(f.screen->state().canvas()->currentPageId, std::optional<std::string>("two"));
    } else {
        QTest::qWait(50);
        QCOMPARE(f.screen->state().canvas()->currentPageId, std::optional<std::string>("one"));
        QVERIFY(!DocValues::member(button["attributes"], "Time"));
    }
}

void EmulatorScreenTest::f3AsksForAnotherProject()
{
    Fixture f;
    QVERIFY(f.ready());
    QTest::mouseMove(&f.window, Fixture::at(200, 150));
    QTest::keyClick(&f.window, Qt::Key_F3);
    QCOMPARE(f.switches, 1);
    QTest::keyClick(&f.window, Qt::Key_F3);
    QCOMPARE(f.switches, 2);
    QCOMPARE(f.screen->state().canvas()->currentPageId, std::optional<std::string>("one"));
}

namespace {

// Stands for one of the player's own screens over the running screen (the
// menu, a dialog): it takes every click, touch and key itself.
class Cover : public QQuickItem {
public:
    explicit Cover(QQuickItem* parent) : QQuickItem(parent)
    {
        setAcceptedMouseButtons(Qt::AllButtons);
        setAcceptTouchEvents(true);
        setZ(10);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void touchEvent(QTouchEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
};

// One step of real input (through the window system, as QTest gives it) at
// a point of `window`.
void input(QWindow* window, const QString& step)
{
    static QPointingDevice* device = QTest::createTouchDevice();
    const QPoint at(200, 400);
    if (step == "press")
        QTest::mousePress(window, Qt::LeftButton, {}, at);
    else if (step == "move")
        QTest::mouseMove(window, at + QPoint(30, 20));
    else if (step == "release")
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(30, 20));
    else if (step == "touch down")
        QTest::touchEvent(window, device).press(0, at, window);
    else if (step == "touch move")
        QTest::touchEvent(window, device).move(0, at + QPoint(30, 20), window);
    else if (step == "touch up")
        QTest::touchEvent(window, device).release(0, at + QPoint(30, 20), window);
    else if (step == "key down")
        QTest::keyPress(window, Qt::Key_A);
    else if (step == "key up")
        QTest::keyRelease(window, Qt::Key_A);
    else
        QFAIL(qPrintable("no such input step: " + step));
}

} // namespace

void EmulatorScreenTest::inputAnywhereInTheApplicationIsActivity_data()
{
    // What comes before the input that is looked at, the input, what
    // finishes it, whether it goes to a second window of the application,
    // and whether it counts as activity.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("otherWindow");
    QTest::addColumn<bool>("counts");
    const QStringList none;
    QTest::newRow("press") << none << "press" << QStringList{"release"} << false << true;
    QTest::newRow("release") << QStringList{"press"} << "release" << none << false << true;
    QTest::newRow("drag") << QStringList{"press"} << "move" << QStringList{"release"} << false << true;
    QTest::newRow("hover") << none << "move" << none << false << false;
    QTest::newRow("touch down") << none << "touch down" << QStringList{"touch up"} << false << true;
    QTest::newRow("touch move") << QStringList{"touch down"} << "touch move" << QStringList{"touch up"} << false
                                << true;
    QTest::newRow("touch up") << QStringList{"touch down"} << "touch up" << none << false << true;
    QTest::newRow("key press") << none << "key down" << QStringList{"key up"} << false << true;
    QTest::newRow("key release") << QStringList{"key down"} << "key up" << none << false << false;
    QTest::newRow("press in another window") << none << "press" << QStringList{"release"} << true << true;
    QTest::newRow("key press in another window") << none << "key down" << QStringList{"key up"} << true << true;
    QTest::newRow("hover in another window") << none << "move" << none << true << false;
}

void EmulatorScreenTest::inputAnywhereInTheApplicationIsActivity()
{
    // Input that never reaches the running screen's item (something of the
    // player's covers it, or another of its windows has it) still keeps the
    // screensaver away; a hover does not. The screensaver is switched on
    // right before the input looked at: activity switches it off.
    QFETCH(QStringList, before);
    QFETCH(QString, step);
    QFETCH(QStringList, after);
    QFETCH(bool, otherWindow);
    QFETCH(bool, counts);
    Fixture f;
    QVERIFY(f.ready());
    auto* cover = new Cover(f.window.contentItem());
    cover->setSize(f.window.contentItem()->size());
    cover->forceActiveFocus();
    QQuickWindow other;
    other.resize(400, 600);
    QWindow* target = &f.window;
    if (otherWindow) {
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        target = &other;
    }
    ScreensaverController& saver = *f.screen->state().screensaver();
    for (const QString& earlier : before)
        input(target, earlier);
    saver._onTimeout();
    QVERIFY(saver.isActive());
    input(target, step);
    QCOMPARE(!saver.isActive(), counts);
    for (const QString& later : after)
        input(target, later);
}

#endif

namespace {

// Everything a broken or hostile project may hold, around one sane red
// element that must still be drawn.
QByteArray hostileProject(const QString& folder)
{
    TestUtil::writeFile(folder + "/broken.png", "not a picture at all");
    QByteArray nested = R"J({"id": "deep0", "states": {"0": {"left": "1", "top": "1", "width": "10", "height": "10"}}})J";
    for (int level = 1; level < 10000; ++level)
        nested = R"J({"states": {"0": {"left": "1", "top": "1"}}, "children": [)J" + nested + "]}";
    return R"J({"_project_path": ")J" + folder.toUtf8() + R"J(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90", "global_width": "wide", "global_height": -5,
      "pages": [
        {"id": "loop", "name": "Loop", "background_color": "no colour", "background_image": "missing.png",
         "action1": [{"type": "PROPERTY", "property": "SHOW", "value": "loop"}],
         "elements": [
          {"id": "sane", "states": {"0": {"left": "50", "top": "50", "width": "100", "height": "100",
                                          "background-color": "#FF0000", "z-index": "9"}}},
          {"id": "huge", "states": {"0": {"left": "-1e9", "top": "nan", "width": "1e9", "height": "1e308",
                                          "border-width": "1e9", "border-color": "#000000", "border-radius": "1e300",
                                          "background-color": "rgba(1e9, -3, x)", "opacity": "NaN"}}},
          {"id": "glyph", "states": {"0": {"icon": "&#x110000;", "icon-font-size": "1e9", "text": "x",
                                           "font-size": "-4", "line-height": "1e9"}}},
          {"id": "pictures", "states": {"0": {"image": "broken.png", "icon": "missing.png",
                                              "image-size": "custom px", "image-custom-w": "1e12"}}},
          "not an element", 17, null,
          )J" + nested + R"J(
        ]}
      ]})J";
}

} // namespace

void EmulatorScreenTest::drawsWhatItCanOfAHostileProject()
{
    Fixture f(hostileProject);
    QVERIFY(f.ready("loop"));
    // The design size falls back to 1920 x 1200, so the points map as usual.
    QTRY_VERIFY(near(f.pixel(100, 100), QColor(255, 0, 0)));
    QVERIFY(f.screen->canvas()->viewCount() > 100);
}

namespace {

// A horizontal slider at 100,100 of 400 x 40 at value 25 of 0..100: the
// split part (state "1", orange) up to x = 200, the track (state "0", navy)
// beyond, a knob 40 pixels wide at the value.
QByteArray sliderProject(const QString& folder)
{
    return R"J({"_project_path": ")J" + folder.toUtf8() + R"J(", "websocket_url": "ws://127.0.0.1:9",
      "screensaver_time": "600", "screensaver_link_id": "90",
      "pages": [{"id": "one", "name": "One", "background_color": "#0000FF", "elements": [
        {"id": "dimmer", "type": "slider", "attributes": {"Value": "25"}, "current_state": "0",
         "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "40",
                          "background-color": "#000080", "slider-type": "Horizontal", "slider-touch-size": "20"},
                    "1": {"left": "100", "top": "100", "width": "400", "height": "40",
                          "background-color": "#FF8000"}}},
        {"id": "lamp", "type": "button", "current_state": "0",
         "states": {"0": {"left": "100", "top": "400", "width": "200", "height": "100",
                          "background-color": "#00FF00", "text": "Lamp"}}}
      ]}]})J";
}

} // namespace

void EmulatorScreenTest::drawsASliderAtItsValue()
{
    Fixture f(sliderProject);
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(130, 120), QColor(255, 128, 0), 20));
    QVERIFY(near(f.pixel(450, 120), QColor(0, 0, 128), 20));
    // The controller moves it: the split part now reaches past the middle.
    DocValues::setMember(f.element("dimmer")["attributes"], "Value", "90");
    f.screen->canvas()->scheduleRebuild();
    QTRY_VERIFY(near(f.pixel(400, 120), QColor(255, 128, 0), 20));
}

void EmulatorScreenTest::dragsASlider()
{
    Fixture f(sliderProject);
    QVERIFY(f.ready());
    Json& slider = f.element("dimmer");
    const QRectF knob = sliderKnobRectInTrack("Horizontal", QSizeF(400, 40), slider["states"]["0"], 0.25);
    const QPointF grip = knob.center() + QPointF(100, 100);
    EmulatorCanvas* canvas = f.screen->canvas();
    QTRY_VERIFY(canvas->viewForKey("emu-one-0") && canvas->viewForKey("emu-one-1"));
    const EmulatorElementView* sliderView = canvas->viewForKey("emu-one-0");
    const EmulatorElementView* lampView = canvas->viewForKey("emu-one-1");
    QVERIFY(sliderView->sliderView());
    QTRY_VERIFY(lampView->paintCount() > 0 && sliderView->sliderView()->paintCount() > 0);
    const std::uint64_t lampPaints = lampView->paintCount();
    const std::uint64_t elementPaints = sliderView->paintCount();
    const std::uint64_t sliderPaints = sliderView->sliderView()->paintCount();

    QTest::mousePress(&f.window, Qt::LeftButton, {}, Fixture::at(grip.x(), grip.y()));
    QCOMPARE(slider["_is_pressed"], Json(true));
    // Each move is drawn before the next one: only the slider repaints.
    for (double x = grip.x() + 40; x <= 460; x += 40) {
        QSignalSpy frames(&f.window, &QQuickWindow::frameSwapped);
        QTest::mouseMove(&f.window, Fixture::at(x, grip.y()));
        QTRY_VERIFY(frames.count() > 0);
    }
    QVERIFY(sliderView->sliderView()->paintCount() > sliderPaints);
    QCOMPARE(lampView->paintCount(), lampPaints);
    QCOMPARE(sliderView->paintCount(), elementPaints);
    QTest::mouseRelease(&f.window, Qt::LeftButton, {}, Fixture::at(460, grip.y()));
    const double value = DocValues::readReal(DocValues::asText(slider["attributes"]["Value"])).value_or(-1);
    QVERIFY2(value > 80 && value <= 100, qPrintable(QString::number(value)));
    QCOMPARE(slider["_is_pressed"], Json(false));
    // The drawing follows the value.
    QTRY_VERIFY(near(f.pixel(400, 120), QColor(255, 128, 0), 20));
}

QTEST_MAIN(EmulatorScreenTest)
#include "emulator_screen_test.moc"
