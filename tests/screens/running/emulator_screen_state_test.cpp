// The running screen's live state without a view: the start sequence against
// a real controller on loopback, the working copy, page operations the
// engine asks for before the canvas exists, the screensaver's pointer feed,
// the window sizing after the first frame, and a clean close.
//
// The test plays the view: it collects the end-of-frame callbacks and runs
// them when it "draws" a frame, and gives the canvas state hooks that need
// no window.

#include <QTest>

#include <chrono>
#include <stdexcept>

#include <QCoroTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"

#include "emulator/engine/action_runner.h"
#include "emulator/engine/screensaver_controller.h"
#include "screens/running/emulator_screen_state.h"
#include "services/controller/vede_websocket.h"

using JsonTestUtil::parse;
using namespace std::chrono_literals;

class EmulatorScreenStateTest : public QObject {
    Q_OBJECT

private slots:
    void startAsksForTheProjectThenForThePageOnScreen();
    void workingCopyIsIndependent();
    void controllerShowsSubpageBeforeTheCanvasExists();
    void pageLoadBeforeTheCanvasExists_data();
    void pageLoadBeforeTheCanvasExists();
    void failingDeferredPageLoadReachesTheCaller();
    void screensaverPointer_data();
    void screensaverPointer();
    void firstFrameSizesTwiceThenStartsTheScreensaver();
    void noSecondSizingAfterClose_data();
    void noSecondSizingAfterClose();
    void closeStopsReconnecting();
    void closeWhileRunsWait();
};

#ifndef Q_MOC_RUN

namespace {

// Two pages, a sub-page the controller shows through link id 77, and an
// element with a link id so the page's state request names something.
Json project(int port)
{
    return parse(R"({"global_width": 800, "global_height": 600,
      "websocket_ip": "127.0.0.1", "websocket_port": )" + QByteArray::number(port) + R"(,
      "screensaver_time": 1, "screensaver_link_id": "900",
      "pages": [
        {"id": "p1", "name": "Main", "elements": [
          {"id": "e1", "attributes": {"Type Feedback": "LinkID", "LinkID": "11"}, "current_state": "0",
           "states": {"0": {}, "1": {}}}]},
        {"id": "p2", "name": "Second", "elements": []},
        {"id": "s1", "name": "SubPage One", "link_id": "77", "elements": []}
      ]})");
}

QCoro::Task<> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
}

// The view's side: end-of-frame callbacks wait here until the test draws a
// frame; the canvas state gets hooks that need no window.
struct View {
    std::vector<std::function<void()>> endOfFrame;
    int rebuilds = 0;
    int sizings = 0;
    const Json* sizedDocument = nullptr;
    bool failPreload = false;
    EmulatorScreenState* state = nullptr;

    EmulatorScreenState::Hooks hooks()
    {
        EmulatorScreenState::Hooks hooks;
        hooks.endOfFrame = [this](std::function<void()> callback) { endOfFrame.push_back(std::move(callback)); };
        hooks.rebuildView = [this] { ++rebuilds; };
        hooks.applyWindowSize = [this](const Json& document) -> QCoro::Task<> { return size(&document); };
        return hooks;
    }

    QCoro::Task<> size(const Json* document)
    {
        sizedDocument = document;
        co_await nextTurn();
        ++sizings;
    }

    // Runs the callbacks registered so far, as the end of one frame does.
    void drawFrame()
    {
        for (auto& callback : std::exchange(endOfFrame, {}))
            callback();
    }

    EmulatorCanvasState& createCanvas()
    {
        EmulatorCanvasState::Hooks hooks;
        hooks.rebuild = [this] {
            if (state->canvas())
                state->canvas()->build();
        };
        hooks.afterNextFrame = [] { return nextTurn(); };
        hooks.preloadPage = [this](const Json&, std::optional<QString>) -> QCoro::Task<> { return preload(); };
        hooks.now = [] { return std::int64_t{1000}; };
        return state->createCanvas(std::move(hooks));
    }

    QCoro::Task<> preload()
    {
        if (failPreload)
            throw std::runtime_error("picture does not decode");
        co_return;
    }
};

struct Screen {
    View view;
    int switches = 0;
    EmulatorScreenState state;

    explicit Screen(const Json& document)
        : state(document, [this] { ++switches; }, QStringLiteral("screen-1"), view.hooks())
    {
        view.state = &state;
    }
};

bool requested(const RecordingController& controller, const std::string& pageId)
{
    for (const QByteArray& text : controller.texts) {
        const Json message = Json::parse(text.toStdString(), nullptr, false);
        if (message.is_object() && DocValues::textOr(message, "action", "") == "request_page_states"
            && DocValues::textOr(message, "page_id", "") == pageId)
            return true;
    }
    return false;
}

// A run of one action list with the document as the acting element; the
// test keeps it and looks whether it has ended.
struct Run {
    bool done = false;
    std::exception_ptr error;
    QCoro::Task<> task;

    Run(ActionRunner& runner, Json actions)
        : task(collect(runner.runActions(std::move(actions), &runner.document(), false)))
    {
    }
    QCoro::Task<> collect(QCoro::Task<> run)
    {
        try {
            co_await std::move(run);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }
};

Json showAction(const char* page)
{
    return parse(R"([{"property": "SHOW", "value": ")" + QByteArray(page) + R"("}])");
}

} // namespace

void EmulatorScreenStateTest::startAsksForTheProjectThenForThePageOnScreen()
{
    RecordingController controller;
    QVERIFY(controller.listening);
    Screen screen(project(controller.port()));
    QVERIFY(!screen.state.runner());
    screen.state.start();
    QVERIFY(screen.state.runner() && screen.state.screensaver() && screen.state.link());
    QCOMPARE(screen.state.link()->port(), controller.port());
    QCOMPARE(screen.state.runner()->controllerLink, screen.state.link());
    QCOMPARE(screen.state.screensaver()->controllerLink, screen.state.link());
    QTRY_VERIFY(requested(controller, "project_start"));

    // The page on screen is asked for only after the frame that follows the
    // attempt, once the canvas has a current page.
    // (The page is set by hand: a real page load asks for its states itself.)
    EmulatorCanvasState& canvas = screen.view.createCanvas();
    QCOMPARE(screen.state.canvas(), &canvas);
    canvas.currentPageId = "p2";
    QTRY_VERIFY(screen.state.link()->isOpen());
    const QList<QByteArray> before = controller.sentBefore(*screen.state.link());
    QCOMPARE(before.size(), 1);
    QVERIFY(before.first().contains(R"("page_id":"project_start")"));
    screen.view.drawFrame();
    QTRY_VERIFY(requested(controller, "p2"));

    // F3 asks the shell and leaves the screen as it is.
    screen.state.invokeSwitchProject();
    QCOMPARE(screen.switches, 1);
    QVERIFY(screen.state.isShown());
}

void EmulatorScreenStateTest::workingCopyIsIndependent()
{
    Json shell = project(1);
    const Json original = shell;
    Screen screen(shell);
    screen.state.start();
    Json& working = screen.state.document();
    QCOMPARE(working, original);
    QVERIFY(&working != &shell);

    DocValues::setMember(working["pages"][0], "name", "Changed");
    DocValues::setMember(shell["pages"][1], "name", "Elsewhere");
    QCOMPARE(shell["pages"][0]["name"], Json("Main"));
    QCOMPARE(working["pages"][1]["name"], Json("Second"));
    // The engine works on the copy.
    QCOMPARE(&screen.state.runner()->document(), &working);
}

void EmulatorScreenStateTest::controllerShowsSubpageBeforeTheCanvasExists()
{
    RecordingController controller;
    Screen screen(project(controller.port()));
    screen.state.start();
    QTRY_VERIFY(controller.current);
    screen.view.drawFrame();
    QVERIFY(screen.view.endOfFrame.empty());

    // Before any canvas: the request waits for the next frame.
    controller.send(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "77", "Value": "1"}]})");
    QTRY_COMPARE(screen.view.endOfFrame.size(), std::size_t{1});
    QCOMPARE(screen.view.rebuilds, 1);

    EmulatorCanvasState& canvas = screen.view.createCanvas();
    TaskUtil::await(canvas.loadPage("p1"));
    screen.view.drawFrame();
    QTRY_VERIFY(canvas.openSubpages.contains("s1"));

    // The hide waits the same way while the view rebuilds its canvas, and
    // reaches the canvas that exists at the end of the frame.
    screen.state.releaseCanvas();
    controller.send(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "77", "Value": "0"}]})");
    QTRY_COMPARE(screen.view.endOfFrame.size(), std::size_t{1});
    EmulatorCanvasState& rebuilt = screen.view.createCanvas();
    TaskUtil::await(rebuilt.loadPage("p1"));
    TaskUtil::await(rebuilt._showSubpageImpl("s1"));
    QVERIFY(rebuilt.openSubpages.contains("s1"));
    screen.view.drawFrame();
    QTRY_VERIFY(!rebuilt.openSubpages.contains("s1"));

}

void EmulatorScreenStateTest::pageLoadBeforeTheCanvasExists_data()
{
    QTest::addColumn<bool>("canvasAtFrameEnd");
    QTest::newRow("canvas built by then: loaded") << true;
    QTest::newRow("still no canvas: dropped") << false;
}

void EmulatorScreenStateTest::pageLoadBeforeTheCanvasExists()
{
    QFETCH(bool, canvasAtFrameEnd);
    Screen screen(project(1));
    screen.state.start();
    screen.view.drawFrame();

    Run run(*screen.state.runner(), showAction("Second"));
    QCOMPARE(screen.view.endOfFrame.size(), std::size_t{1});
    QTest::qWait(20);
    QVERIFY(!run.done);

    if (canvasAtFrameEnd)
        screen.view.createCanvas();
    screen.view.drawFrame();
    QTRY_VERIFY(run.done);
    QVERIFY(!run.error);
    const std::optional<std::string> expected =
        canvasAtFrameEnd ? std::optional<std::string>("p2") : std::nullopt;
    QCOMPARE(screen.state.runner()->currentPageId, expected);
}

void EmulatorScreenStateTest::failingDeferredPageLoadReachesTheCaller()
{
    Screen screen(project(1));
    screen.state.start();
    screen.view.drawFrame();
    Run run(*screen.state.runner(), showAction("Second"));
    screen.view.createCanvas();
    screen.view.failPreload = true;
    screen.view.drawFrame();
    QTRY_VERIFY(run.done);
    QVERIFY(run.error);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(run.error));
}

void EmulatorScreenStateTest::screensaverPointer_data()
{
    QTest::addColumn<bool>("isMove");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("counts");
    QTest::newRow("hover move") << true << false << false;
    QTest::newRow("drag move") << true << true << true;
    QTest::newRow("pointer down") << false << true << true;
    QTest::newRow("pointer up") << false << false << true;
}

void EmulatorScreenStateTest::screensaverPointer()
{
    QFETCH(bool, isMove);
    QFETCH(bool, down);
    QFETCH(bool, counts);
    Screen screen(project(1));
    screen.state._onScreensaverPointer(isMove, down); // before start: nothing to feed
    screen.state.start();
    ScreensaverController& screensaver = *screen.state.screensaver();
    // Activity (re)starts the inactivity timer; nothing has started it yet.
    QVERIFY(!screensaver.isWaiting());
    screen.state._onScreensaverPointer(isMove, down);
    QCOMPARE(screensaver.isWaiting(), counts);
}

void EmulatorScreenStateTest::firstFrameSizesTwiceThenStartsTheScreensaver()
{
    Screen screen(project(1));
    screen.state.start();
    screen.view.drawFrame();
    screen.state.onFirstFrame();
    QTRY_COMPARE(screen.view.sizings, 1);
    QCOMPARE(screen.view.sizedDocument, &screen.state.document());
    QVERIFY(!screen.state.screensaver()->isWaiting());

    QCOMPARE(screen.view.endOfFrame.size(), std::size_t{1});
    screen.view.drawFrame();
    QVERIFY(screen.state.screensaver()->isWaiting());
    QTRY_COMPARE(screen.view.sizings, 2);
    QTest::qWait(20);
    QCOMPARE(screen.view.sizings, 2);
}

void EmulatorScreenStateTest::noSecondSizingAfterClose_data()
{
    QTest::addColumn<bool>("whileFirstSizingWaits");
    QTest::newRow("while the first sizing waits") << true;
    QTest::newRow("before the following frame") << false;
}

void EmulatorScreenStateTest::noSecondSizingAfterClose()
{
    QFETCH(bool, whileFirstSizingWaits);
    Screen screen(project(1));
    screen.state.start();
    screen.view.drawFrame();
    screen.state.onFirstFrame();
    if (!whileFirstSizingWaits)
        QTRY_COMPARE(screen.view.sizings, 1);
    screen.state.close();
    QVERIFY(!screen.state.isShown());
    QTRY_COMPARE(screen.view.sizings, 1);
    screen.view.drawFrame();
    QTest::qWait(20);
    QCOMPARE(screen.view.sizings, 1);
    QVERIFY(!screen.state.screensaver()->isWaiting());

    // Nothing after close starts again.
    screen.state.onFirstFrame();
    screen.state.start();
    QTest::qWait(20);
    QCOMPARE(screen.view.sizings, 1);
}

void EmulatorScreenStateTest::closeStopsReconnecting()
{
    // A port that takes connections and drops them at once: the controller
    // is unreachable and every attempt shows up here.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });

    Screen screen(project(server.serverPort()));
    screen.state.start();
    VedeWebSocket::Timing timing;
    timing.reconnectDelay = 10ms;
    timing.pongTimeout = 200ms;
    screen.state.link()->setTiming(timing);
    QTRY_VERIFY(connections >= 3);

    screen.state.close();
    screen.state.close();
    QVERIFY(screen.state.link()->isDisposed());
    // An attempt under way at the close may still be accepted.
    QTest::qWait(50);
    const int atClose = connections;
    QTest::qWait(200);
    QCOMPARE(connections, atClose);
}

void EmulatorScreenStateTest::closeWhileRunsWait()
{
    RecordingController controller;
    auto screen = std::make_unique<Screen>(project(controller.port()));
    screen->state.start();
    screen->view.drawFrame();
    ActionRunner& runner = *screen->state.runner();

    // A delay, a page load waiting for a frame without a canvas, and one
    // waiting inside the canvas for its next frame.
    Run delay(runner, parse(R"([{"property": "DELAY", "value": "60000"}])"));
    Run deferred(runner, showAction("Second"));
    std::vector<std::function<void()>> orphanFrames = std::exchange(screen->view.endOfFrame, {});
    screen->view.createCanvas();
    Run loading(runner, showAction("Main"));
    QVERIFY(!delay.done && !deferred.done && !loading.done);

    screen->state.close();
    QVERIFY(delay.done && deferred.done && loading.done);
    QVERIFY(!delay.error && !deferred.error && !loading.error);
    QVERIFY(screen->state.runner()->isDisposed());

    // Controller messages and the view's late frames change nothing now.
    controller.send(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "77", "Value": "1"}]})");
    screen->view.drawFrame();
    for (auto& callback : orphanFrames)
        callback();
    QTest::qWait(20);
    QVERIFY(!screen->state.canvas()->openSubpages.contains("s1"));

    // The view goes last: its pending frame callbacks outlive the screen.
    std::vector<std::function<void()>> late = std::exchange(screen->view.endOfFrame, {});
    screen.reset();
    for (auto& callback : late)
        callback();
    for (auto& callback : orphanFrames)
        callback();
    QTest::qWait(20);
}

#endif

QTEST_GUILESS_MAIN(EmulatorScreenStateTest)
#include "emulator_screen_state_test.moc"
