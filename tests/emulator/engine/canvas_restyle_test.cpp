// Every road by which an element's look changes while its page is shown
// reaches the screen: styles and texts the engine writes into the element's
// state maps (from an action, from a press list that rebuilds nothing, from
// the controller) and states set by the engine or by anyone else. The
// canvas compares a view's style in depth only for elements whose styles
// the engine edited, so each road is checked on a real window, and views
// whose elements did not change are not painted again.

#include <QQuickWindow>
#include <QTest>

#include "common/doc_values.h"
#include "emulator/canvas/emulator_canvas_item.h"
#include "emulator/engine/action_runner.h"
#include "emulator/engine/screensaver_controller.h"
#include "screens/running/emulator_screen.h"
#include "screens/running/emulator_screen_state.h"
#include "support/json_test_util.h"
#include "support/test_util.h"
#include "support/task_util.h"

using JsonTestUtil::parse;

class CanvasRestyleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void changeReachesTheScreen_data();
    void changeReachesTheScreen();
    void styleEditedBackAndForth();
};

#ifndef Q_MOC_RUN
namespace {

// Page "one" (blue) holds, in design pixels:
// - "box" at 100,100 400x200, showing controller value 7: red in state "0",
//   green in state "1", yellow text when it has one;
// - "sender" at 1000,100 400x200, grey: the source of the actions;
// - "bystander" at 1000,600 400x200, white: never changed.
const QByteArray kProject = R"({"websocket_url": "ws://127.0.0.1:9", "screensaver_time": "600", "screensaver_link_id": "90",
  "pages": [{"id": "one", "background_color": "#0000FF", "elements": [
    {"id": "box", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"}, "current_state": "0",
     "states": {"0": {"left": "100", "top": "100", "width": "400", "height": "200", "background-color": "#FF0000",
                      "text-color": "#FFFF00", "font-size": "80"},
                "1": {"left": "100", "top": "100", "width": "400", "height": "200", "background-color": "#00FF00",
                      "text-color": "#FFFF00", "font-size": "80"}}},
    {"id": "sender", "current_state": "0",
     "states": {"0": {"left": "1000", "top": "100", "width": "400", "height": "200", "background-color": "#808080"}}},
    {"id": "bystander", "current_state": "0",
     "states": {"0": {"left": "1000", "top": "600", "width": "400", "height": "200", "background-color": "#FFFFFF"}}}
  ]}]})";

bool near(QColor actual, QColor expected, int tolerance = 12)
{
    return TestUtil::coloursNear(actual, expected, tolerance);
}

// The running screen of the project in a window of 960 x 1200: the canvas
// at scale 0.5 with 300 pixels of black above it.
struct Fixture {
    QQuickWindow window;
    EmulatorScreen* screen = nullptr;

    Fixture()
    {
        window.resize(960, 1200);
        screen = new EmulatorScreen(parse(kProject), QStringLiteral("test"));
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
                auto* saver = screen->state().screensaver();
                return saver && saver->isWaiting() && screen->state().canvas()
                       && screen->state().canvas()->currentPageId == std::optional<std::string>("one");
            }))
            return false;
        window.resize(960, 1200);
        return QTest::qWaitFor([&] { return window.width() == 960 && std::abs(screen->canvasScale() - 0.5) < 1e-9; });
    }

    static QPoint at(double x, double y) { return QPoint(int(x / 2), int(300 + y / 2)); }
    QColor pixel(double x, double y) { return window.grabWindow().pixelColor(at(x, y)); }
    // Yellow text pixels inside the box.
    int textInk()
    {
        const QImage frame = window.grabWindow();
        int ink = 0;
        for (int y = at(0, 100).y(); y < at(0, 300).y(); ++y)
            for (int x = at(100, 0).x(); x < at(500, 0).x(); ++x) {
                const QColor colour = frame.pixelColor(x, y);
                ink += colour.red() > 200 && colour.green() > 200 && colour.blue() < 80;
            }
        return ink;
    }
    Json& element(const std::string& id) { return *runner()._elementById(id, std::string_view("one")); }
    ActionRunner& runner() { return *screen->state().runner(); }
    EmulatorElementView* view(const std::string& id)
    {
        EmulatorCanvas* canvas = screen->canvas();
        if (!canvas || canvas->scene().layers.empty())
            return nullptr;
        const Json* record = &element(id);
        for (const SceneNode& node : canvas->scene().layers.front().nodes)
            if (node.element == record)
                return canvas->viewForKey(node.key);
        return nullptr;
    }
};

enum class Road {
    ActionStyle,
    PressListStyle,
    ControllerStyle,
    ControllerText,
    ControllerState,
    StateFromOutside,
};

} // namespace

Q_DECLARE_METATYPE(Road)

void CanvasRestyleTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void CanvasRestyleTest::changeReachesTheScreen_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("text");

    QTest::newRow("style set by an action") << Road::ActionStyle << QColor(0, 255, 0) << false;
    QTest::newRow("style set by a press list, shown by a later rebuild")
        << Road::PressListStyle << QColor(0, 255, 0) << false;
    QTest::newRow("style from the controller") << Road::ControllerStyle << QColor(0, 255, 0) << false;
    QTest::newRow("text from the controller in every state") << Road::ControllerText << QColor(255, 0, 0) << true;
    QTest::newRow("state from the controller") << Road::ControllerState << QColor(0, 255, 0) << false;
    QTest::newRow("state written outside the engine") << Road::StateFromOutside << QColor(0, 255, 0) << false;
}

void CanvasRestyleTest::changeReachesTheScreen()
{
    QFETCH(Road, road);
    QFETCH(QColor, colour);
    QFETCH(bool, text);

    Fixture f;
    QVERIFY(f.ready());
    QTRY_VERIFY(near(f.pixel(110, 110), QColor(255, 0, 0)));
    QCOMPARE(f.textInk(), 0);
    EmulatorElementView* bystander = f.view("bystander");
    QVERIFY(bystander);
    QTRY_VERIFY(bystander->paintCount() > 0);
    const std::uint64_t bystanderPaints = bystander->paintCount();

    Json& sender = f.element("sender");
    const auto update = [](const Json& record) {
        return Json{{"protocol", "vede_api_v1"}, {"updates", Json::array({record})}};
    };
    switch (road) {
    case Road::ActionStyle:
    case Road::PressListStyle: {
        const Json actions =
            parse(R"([{"type": "PROPERTY", "property": "background-color", "value": "#00FF00", "target": "box"}])");
        TaskUtil::await(f.runner().runActions(actions, &sender, road == Road::ActionStyle));
        if (road == Road::PressListStyle) {
            // The press list rebuilt nothing; the next rebuild, for whatever
            // reason, shows the change.
            QTest::qWait(50);
            QVERIFY(near(f.pixel(110, 110), QColor(255, 0, 0)));
            if (EmulatorCanvas* canvas = f.screen->canvas())
                canvas->scheduleRebuild();
        }
        break;
    }
    case Road::ControllerStyle:
        TaskUtil::await(f.runner().applyWsUpdates(update({{"LinkID", "7"}, {"background-color", "#00FF00"}})));
        break;
    case Road::ControllerText:
        TaskUtil::await(f.runner().applyWsUpdates(update({{"LinkID", "7"}, {"Value", "ON"}})));
        break;
    case Road::ControllerState:
        TaskUtil::await(f.runner().applyWsUpdates(update({{"LinkID", "7"}, {"Value", "1"}})));
        break;
    case Road::StateFromOutside:
        DocValues::setMember(f.element("box"), "current_state", "1");
        if (EmulatorCanvas* canvas = f.screen->canvas())
            canvas->scheduleRebuild();
        break;
    }

    QTRY_VERIFY(near(f.pixel(110, 110), colour));
    if (text)
        QTRY_VERIFY(f.textInk() > 50);
    else
        QCOMPARE(f.textInk(), 0);
    QCOMPARE(f.view("bystander"), bystander);
    QCOMPARE(bystander->paintCount(), bystanderPaints);
}

void CanvasRestyleTest::styleEditedBackAndForth()
{
    // The same style key edited again and again, with rebuilds in between
    // that change nothing: each edit shows.
    Fixture f;
    QVERIFY(f.ready());
    Json& sender = f.element("sender");
    for (int round = 0; round < 4; ++round) {
        const bool green = round % 2 == 0;
        const Json actions = Json::array({Json{{"type", "PROPERTY"},
                                               {"property", "background-color"},
                                               {"value", green ? "#00FF00" : "#FF0000"},
                                               {"target", "box"}}});
        TaskUtil::await(f.runner().runActions(actions, &sender, true));
        QTRY_VERIFY(near(f.pixel(110, 110), green ? QColor(0, 255, 0) : QColor(255, 0, 0)));
        for (int rebuild = 0; rebuild < 2; ++rebuild)
            if (EmulatorCanvas* canvas = f.screen->canvas())
                canvas->rebuildNow();
        QVERIFY(near(f.pixel(110, 110), green ? QColor(0, 255, 0) : QColor(255, 0, 0)));
    }
}

#endif // Q_MOC_RUN

QTEST_MAIN(CanvasRestyleTest)
#include "canvas_restyle_test.moc"
