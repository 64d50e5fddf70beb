// The live canvas state without a window: start page, page switches with
// their hide and show actions in order, sub-pages, preload failures, a
// canvas that leaves the screen, and press and release of elements.
//
// Page and element actions report themselves through the display-brightness
// hook: an action {"property": "Value", "value": N, "link_id": "30001"}
// hands N to it, so the order of the runs is the order of the numbers.

#include <QTest>

#include <set>
#include <stdexcept>

#include <QCoroTimer>
#include <QTimer>

#include "support/json_test_util.h"
#include "support/log_capture.h"
#include "support/task_util.h"

#include "emulator/engine/action_runner.h"
#include "emulator/engine/emulator_canvas.h"
#include "emulator/document/widget_registry.h"

using JsonTestUtil::parse;

class EmulatorCanvasTest : public QObject {
    Q_OBJECT

private slots:
    void startPage_data();
    void startPage();
    void switchRunsHideThenShowAfterTheFrame();
    void historyKeepsTheLatestPages();
    void reloadingTheShownPageClosesSubpages();
    void subpages();
    void preloadFailureKeepsThePreviousPage();
    void leavingTheScreenStopsASwitch();
    void pressAndRelease();
    void viewportsReachTheEngine();
    void pageOperationsFromHideLists_data();
    void pageOperationsFromHideLists();
    void showListsInALoopStop();
    void aSlideshowGoesOn();
    void aLongChainOfHideListsIsCutShort();
    void pagesOneActionAwayArePrefetched();
};

#ifndef Q_MOC_RUN

namespace {

QByteArray report(int code)
{
    return R"({"property": "Value", "link_id": "30001", "value": )" + QByteArray::number(code) + "}";
}

// Pages A (show 1, hide 2), B (show 3, hide 4), sub-pages S (show 5, hide 6)
// and T (show 7, hide 8).
QByteArray project(const QByteArray& extra = {})
{
    return R"({)" + extra + R"("pages": [
      {"id": "a", "name": "A", "action1": [)" + report(1) + R"(], "action0": [)" + report(2) + R"(],
       "elements": [{"id": "btn", "attributes": {"Type Feedback": "Local"}, "current_state": "0",
                     "states": {"0": {}, "1": {}},
                     "action1": [)" + report(50) + R"(], "action0": [)" + report(60) + R"(]}]},
      {"id": "b", "name": "B", "action1": [)" + report(3) + R"(], "action0": [)" + report(4) + R"(], "elements": []},
      {"id": "s", "name": "SubPage S", "action1": [)" + report(5) + R"(], "action0": [)" + report(6) + R"(],
       "elements": [{"id": "in-s"}]},
      {"id": "t", "name": "SubPage T", "action1": [)" + report(7) + R"(], "action0": [)" + report(8) + R"(], "elements": []}
    ]})";
}

// The engine and the canvas state wired as the running screen wires them,
// with a drawing side that records what it is asked to do.
struct Harness {
    Json document;
    EmulatorWidgetRegistry registry;
    std::unique_ptr<ActionRunner> runner;
    std::unique_ptr<EmulatorCanvasState> canvas;
    QStringList events;
    // The pages handed to the prefetch, one line per call ("b,s").
    QStringList prefetched;
    std::int64_t clock = 1000;
    bool failPreload = false;

    explicit Harness(const QByteArray& text) : document(parse(text))
    {
        ActionRunner::Callbacks callbacks;
        callbacks.showSubpage = [this](std::string id) { return canvas->_showSubpageImpl(std::move(id)); };
        callbacks.hideSubpage = [this](std::string id) { canvas->hideSubpage(std::move(id)); };
        callbacks.loadPage = [this](std::string id, bool push) { return canvas->_loadPageImpl(std::move(id), push); };
        callbacks.rebuildScreen = [] {};
        runner = std::make_unique<ActionRunner>(document, registry, nullptr, std::move(callbacks));
        runner->setBrightnessHook([this](const std::string& code) { events << QString::fromStdString(code); });

        EmulatorCanvasState::Hooks hooks;
        hooks.rebuild = [this] {
            events << "rebuild";
            canvas->build();
        };
        hooks.afterNextFrame = [this]() -> QCoro::Task<> { return frame(); };
        hooks.preloadPage = [this](const Json& page, std::optional<QString>) { return preload(page); };
        hooks.now = [this] { return clock; };
        hooks.prefetchPages = [this](const std::vector<const Json*>& pages, std::optional<QString>) {
            QStringList ids;
            for (const Json* page : pages)
                ids << QString::fromStdString(DocValues::textOr(*page, "id", "?"));
            prefetched << ids.join(',');
        };
        canvas = std::make_unique<EmulatorCanvasState>(
            document, *runner,
            [this](const std::string& page, const std::string& id, std::function<void()> refresh, Json* element) {
                registry.registerElement(page, id, std::move(refresh), element);
            },
            [this] {
                events << "page changed";
                registry.clear();
            },
            std::move(hooks));
    }
    ~Harness()
    {
        canvas->dispose();
        runner->dispose();
    }

    QCoro::Task<> frame()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await qCoro(timer).waitForTimeout();
        events << "frame";
    }

    QCoro::Task<> preload(const Json& page)
    {
        events << "preload " + QString::fromStdString(DocValues::textOr(page, "id", "?"));
        if (failPreload)
            throw std::runtime_error("picture does not decode");
        co_return;
    }

    QStringList take() { return std::exchange(events, {}); }
    // What the actions reported (their numbers), in order, since the last take.
    QStringList takeReports()
    {
        QStringList reports;
        for (const QString& event : take())
            if (event.front().isDigit())
                reports << event;
        return reports;
    }
    int pageChanges() const { return int(events.count("page changed")); }
};

// A page record: id, whether it is a sub-page, its show and hide lists.
QByteArray page(const QByteArray& id, bool subpage, const QByteArray& show, const QByteArray& hide)
{
    return R"({"id": ")" + id + R"(", "is_subpage": )" + (subpage ? "true" : "false") + R"(, "action1": [)" + show
           + R"(], "action0": [)" + hide + R"(], "elements": []})";
}

QByteArray action(const QByteArray& property, const QByteArray& value)
{
    return R"({"property": ")" + property + R"(", "value": ")" + value + R"("})";
}

QByteArray pages(const QList<QByteArray>& records)
{
    QByteArray text = R"({"pages": [)";
    for (qsizetype n = 0; n < records.size(); ++n)
        text += (n ? ", " : "") + records[n];
    return text + "]}";
}

} // namespace

void EmulatorCanvasTest::startPage_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("page");
    QTest::newRow("by the name of the third page") << QByteArray(R"("start_page": "SubPage S",)") << "s";
    QTest::newRow("by id") << QByteArray(R"("start_page": "b",)") << "b";
    QTest::newRow("matching nothing") << QByteArray(R"("start_page": "nowhere",)") << "a";
    QTest::newRow("absent") << QByteArray() << "a";
}

void EmulatorCanvasTest::startPage()
{
    QFETCH(QByteArray, extra);
    QFETCH(QString, page);
    Harness h(project(extra));
    TaskUtil::await(h.canvas->renderProject());
    QCOMPARE(h.canvas->currentPageId, std::optional<std::string>(page.toStdString()));
    QCOMPARE(h.runner->currentPageId, h.canvas->currentPageId);

    Harness empty(R"({"pages": []})");
    TaskUtil::await(empty.canvas->renderProject());
    QVERIFY(!empty.canvas->currentPageId);
    QVERIFY(empty.events.isEmpty());
}

void EmulatorCanvasTest::switchRunsHideThenShowAfterTheFrame()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("A"));
    QCOMPARE(h.take(), (QStringList{"preload a", "page changed", "rebuild", "frame", "1", "rebuild"}));
    QVERIFY(h.registry.lookup("btn"));

    TaskUtil::await(h.canvas->loadPage(" B "));
    QCOMPARE(h.take(), (QStringList{"2", "preload b", "page changed", "rebuild", "frame", "3", "rebuild"}));
    QCOMPARE(h.runner->pageHistory, std::vector<std::string>{"a"});
    QVERIFY(!h.registry.lookup("btn"));

    // A reference that names no page changes nothing.
    TaskUtil::await(h.canvas->loadPage("nowhere"));
    QVERIFY(h.take().isEmpty());
}

void EmulatorCanvasTest::historyKeepsTheLatestPages()
{
    // Seven pages shown in turn, far more often than the history holds, as
    // a panel that changes pages on its own for months: the history keeps
    // the latest pages, and PREVIOUS_PAGE goes back through every one of
    // them, most recent first.
    constexpr int kPages = 7;
    QByteArray pages;
    for (int n = 0; n < kPages; ++n)
        pages += (n ? ", " : "") + QByteArray(R"({"id": "p)") + QByteArray::number(n) + R"(", "elements": []})";
    Harness h(R"({"pages": [)" + pages + "]}");
    const auto pageAt = [](std::size_t switchNumber) { return "p" + std::to_string(switchNumber % kPages); };

    const std::size_t limit = ActionRunner::kPageHistoryLimit;
    const std::size_t last = limit + 50;
    for (std::size_t n = 0; n <= last; ++n)
        TaskUtil::await(h.canvas->loadPage(pageAt(n)));
    QCOMPARE(h.runner->pageHistory.size(), limit);
    QCOMPARE(h.runner->pageHistory.front(), pageAt(last - limit));
    QCOMPARE(h.runner->pageHistory.back(), pageAt(last - 1));

    Json back = parse(R"([{"property": "SHOW", "value": "PREVIOUS_PAGE"}])");
    for (std::size_t step = 1; step <= limit; ++step) {
        TaskUtil::await(h.runner->runActions(back, &h.document));
        QCOMPARE(h.canvas->currentPageId, std::optional<std::string>(pageAt(last - step)));
    }
    QVERIFY(h.runner->pageHistory.empty());
    // With the history used up, PREVIOUS_PAGE names no page and changes
    // nothing.
    h.take();
    TaskUtil::await(h.runner->runActions(back, &h.document));
    QCOMPARE(h.canvas->currentPageId, std::optional<std::string>(pageAt(last - limit)));
    QVERIFY(h.take().isEmpty());
}

void EmulatorCanvasTest::reloadingTheShownPageClosesSubpages()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("a"));
    TaskUtil::await(h.canvas->_showSubpageImpl("s"));
    TaskUtil::await(h.canvas->_showSubpageImpl("t"));
    h.take();
    TaskUtil::await(h.canvas->loadPage("A"));
    // No hide actions of the page itself, every sub-page's in opening order,
    // the page's show actions again, and no history.
    QCOMPARE(h.take(), (QStringList{"6", "8", "preload a", "page changed", "rebuild", "frame", "1", "rebuild"}));
    QVERIFY(h.canvas->openSubpages.empty());
    QVERIFY(h.runner->openSubpageIds.empty());
    QVERIFY(h.runner->pageHistory.empty());
}

void EmulatorCanvasTest::subpages()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("a"));
    h.take();

    TaskUtil::await(h.canvas->_showSubpageImpl("s"));
    QCOMPARE(h.take(), (QStringList{"preload s", "rebuild", "frame", "5"}));
    QVERIFY(h.registry.lookup("in-s"));
    // Opened twice: nothing happens the second time.
    TaskUtil::await(h.canvas->_showSubpageImpl("SubPage S"));
    QVERIFY(h.take().isEmpty());

    TaskUtil::await(h.canvas->_showSubpageImpl("t"));
    h.take();
    QCOMPARE(h.canvas->openSubpages.ids(), (std::vector<std::string>{"s", "t"}));
    Scene scene = h.canvas->build();
    QCOMPARE(scene.layers.size(), std::size_t{3});
    QCOMPARE(scene.layers[2].pageId, std::string("t"));

    // Opened by id, closed by name; the other sub-page stays in place.
    TaskUtil::await(h.canvas->_hideSubpageImpl("SubPage S"));
    QCOMPARE(h.take(), (QStringList{"6", "rebuild"}));
    QCOMPARE(h.canvas->openSubpages.ids(), std::vector<std::string>{"t"});
    QCOMPARE(h.runner->openSubpageIds.ids(), std::vector<std::string>{"t"});
    QVERIFY(!h.registry.lookup("in-s"));

    // Hiding what is not open runs nothing.
    TaskUtil::await(h.canvas->_hideSubpageImpl("s"));
    QVERIFY(h.take().isEmpty());
}

void EmulatorCanvasTest::preloadFailureKeepsThePreviousPage()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("a"));
    h.take();
    h.failPreload = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TaskUtil::await(h.canvas->loadPage("b")));
    QCOMPARE(h.take(), (QStringList{"2", "preload b"}));
    QCOMPARE(h.canvas->currentPageId, std::optional<std::string>("a"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TaskUtil::await(h.canvas->_showSubpageImpl("s")));
    QVERIFY(h.canvas->openSubpages.empty());
}

void EmulatorCanvasTest::leavingTheScreenStopsASwitch()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("a"));
    h.take();
    // The show actions of the new page wait for the next frame; the canvas
    // leaves the screen before it comes.
    auto load = h.canvas->loadPage("b");
    QCOMPARE(h.events, (QStringList{"2", "preload b", "page changed", "rebuild"}));
    h.canvas->dispose();
    TaskUtil::await(std::move(load));
    QCOMPARE(h.take(), (QStringList{"2", "preload b", "page changed", "rebuild", "frame"}));
}

void EmulatorCanvasTest::pressAndRelease()
{
    Harness h(project());
    TaskUtil::await(h.canvas->loadPage("a"));
    h.take();
    Json& button = h.document["pages"][0]["elements"][0];
    DocValues::setMember(button["action0"][0], "_fired_this_press", true);

    h.canvas->_onPress(button);
    QCOMPARE(button["_is_pressed"], Json(true));
    QCOMPARE(button["_press_time"], Json(1000));
    QCOMPARE(button["current_state"], Json("1"));
    h.clock += 250;
    h.canvas->_onRelease(button);
    QCOMPARE(button["_is_pressed"], Json(false));
    QCOMPARE(button["attributes"]["Time"], Json("250"));
    // The release list was cleared before it ran; the state returns to 0
    // after it.
    QCOMPARE(h.take(), (QStringList{"rebuild", "50", "60", "rebuild"}));
    QCOMPARE(button["current_state"], Json("0"));

    // A release without a press holds for 0 ms.
    button.erase("_press_time");
    h.canvas->_onRelease(button);
    QCOMPARE(button["attributes"]["Time"], Json("0"));
}

void EmulatorCanvasTest::viewportsReachTheEngine()
{
    // Page "a" shows sub-page S in a viewport; page "b" shows nothing.
    Harness h(R"({"pages": [
      {"id": "a", "elements": [{"id": "view", "type": "scrolling", "attributes": {"SubPage Show": "SubPage S"}}]},
      {"id": "b", "elements": []},
      {"id": "s", "name": "SubPage S", "elements": [{"id": "in-s"}]}]})");
    TaskUtil::await(h.canvas->loadPage("a"));
    QCOMPARE(h.runner->viewportSubpageIds.ids(), std::vector<std::string>{"s"});
    QVERIFY(h.registry.lookup("in-s"));

    TaskUtil::await(h.canvas->loadPage("b"));
    QVERIFY(h.runner->viewportSubpageIds.empty());
    QVERIFY(!h.registry.lookup("in-s"));
}

void EmulatorCanvasTest::pageOperationsFromHideLists_data()
{
    // Each row: the pages, what is shown first ("load X" / "show X"), what
    // is then asked for, and what follows: the page shown, the sub-pages
    // open, and the numbers the lists reported on the way, in order.
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QStringList>("reports");

    const QByteArray home = page("home", false, report(1), "");
    QTest::newRow("a pop-up whose hide list goes home")
        << pages({home, page("pop", true, "", report(6) + ", " + action("SHOW", "home"))}) << QStringList{"load home", "show pop"}
        << "hide pop" << "home" << QStringList{} << QStringList{"6", "1"};
    QTest::newRow("the same after a delay")
        << pages({home, page("pop", true, "", report(6) + ", " + action("DELAY", "5") + ", " + action("SHOW", "home"))})
        << QStringList{"load home", "show pop"} << "hide pop" << "home" << QStringList{} << QStringList{"6", "1"};
    QTest::newRow("a pop-up hidden by a page switch goes home")
        << pages({home, page("pop", true, "", report(6) + ", " + action("SHOW", "home")), page("b", false, report(3), "")})
        << QStringList{"load home", "show pop"} << "load b" << "b" << QStringList{} << QStringList{"6", "1", "3"};
    QTest::newRow("a sub-page that hides itself")
        << pages({home, page("pop", true, "", report(6) + ", " + action("HIDE", "pop"))}) << QStringList{"load home", "show pop"}
        << "hide pop" << "home" << QStringList{} << QStringList{"6"};
    QTest::newRow("two sub-pages that hide each other")
        << pages({home, page("s", true, "", report(6) + ", " + action("HIDE", "t")),
                  page("t", true, "", report(8) + ", " + action("HIDE_SUBPAGE", "s"))})
        << QStringList{"load home", "show s", "show t"} << "hide s" << "home" << QStringList{} << QStringList{"6", "8"};
    QTest::newRow("a page whose hide list shows another page")
        << pages({page("a", false, "", report(2) + ", " + action("SHOW", "b")), page("b", false, report(3), ""),
                  page("c", false, report(7), "")})
        << QStringList{"load a"} << "load c" << "c" << QStringList{} << QStringList{"2", "3", "7"};
    QTest::newRow("a page whose hide list shows itself")
        << pages({page("a", false, report(1), report(2) + ", " + action("SHOW", "a")), page("c", false, report(7), "")})
        << QStringList{"load a"} << "load c" << "c" << QStringList{} << QStringList{"2", "1", "7"};
    const QByteArray chain = pages({page("a", false, "", report(2) + ", " + action("SHOW", "b")),
                                    page("b", false, "", report(4) + ", " + action("SHOW", "c")),
                                    page("c", false, "", report(9) + ", " + action("SHOW", "a"))});
    QTest::newRow("three pages whose hide lists show the next, from a") << chain << QStringList{"load a"} << "load c" << "c"
                                                                        << QStringList{} << QStringList{"2"};
    QTest::newRow("three pages whose hide lists show the next, from b") << chain << QStringList{"load b"} << "load a" << "a"
                                                                        << QStringList{} << QStringList{"4"};
    QTest::newRow("three pages whose hide lists show the next, pressed on the way")
        << chain << QStringList{"load a"} << "load b" << "b" << QStringList{} << QStringList{"2"};
}

void EmulatorCanvasTest::pageOperationsFromHideLists()
{
    // Hide lists that ask for a page operation which would leave their own
    // page again ran that same list again, without end: the player died of a
    // stack overflow at the first tap. Each ends now, once.
    QFETCH(QByteArray, project);
    QFETCH(QStringList, setup);
    QFETCH(QString, operation);
    QFETCH(QString, page);
    QFETCH(QStringList, open);
    QFETCH(QStringList, reports);

    Harness h(project);
    const auto perform = [&](const QString& step) {
        const auto verb = step.section(' ', 0, 0);
        const std::string id = step.section(' ', 1).toStdString();
        if (verb == "load")
            TaskUtil::await(h.canvas->loadPage(id));
        else if (verb == "show")
            TaskUtil::await(h.canvas->_showSubpageImpl(id));
        else
            TaskUtil::await(h.canvas->_hideSubpageImpl(id));
    };
    for (const QString& step : setup)
        perform(step);
    h.take();
    perform(operation);
    // Whatever was started and not waited for has ended too.
    for (int frame = 0; frame < 3; ++frame)
        TaskUtil::await(h.frame());

    QCOMPARE(h.takeReports(), reports);
    QCOMPARE(h.canvas->currentPageId, std::optional<std::string>(page.toStdString()));
    QCOMPARE(h.runner->currentPageId, h.canvas->currentPageId);
    std::vector<std::string> expectedOpen;
    for (const QString& id : open)
        expectedOpen.push_back(id.toStdString());
    QCOMPARE(h.canvas->openSubpages.ids(), expectedOpen);
    QCOMPARE(h.runner->openSubpageIds.ids(), expectedOpen);
    // A page left once is in the history once.
    const auto history = h.runner->pageHistory;
    QCOMPARE(std::set<std::string>(history.begin(), history.end()).size(), history.size());
}

void EmulatorCanvasTest::showListsInALoopStop()
{
    // Three pages whose show lists show the next one, round and round: every
    // switch waits for the next, so the chain would only grow. It is cut
    // off where it gets too deep, with a line in the log; the first switch
    // still completes, and then nothing moves any more.
    LogCapture log("[Canvas]");
    Harness h(pages({page("a", false, action("SHOW", "b"), ""), page("b", false, action("SHOW", "c"), ""),
                     page("c", false, action("SHOW", "a"), "")}));
    TaskUtil::await(h.canvas->loadPage("a"));
    QCOMPARE(h.pageChanges(), ActionRunner::kMaxPageNesting);
    QVERIFY2(log.lines().size() == 1 && log.lines().front().contains("page operation refused"),
             qPrintable(log.lines().join('\n')));
    h.take();
    for (int frame = 0; frame < 5; ++frame)
        TaskUtil::await(h.frame());
    QCOMPARE(h.pageChanges(), 0);
}

void EmulatorCanvasTest::aSlideshowGoesOn()
{
    // Two pages whose show lists wait and then show the other: a slideshow.
    // It goes on past any depth, while the switches that started it have
    // all completed (nothing keeps growing).
    LogCapture log("[Canvas]");
    Harness h(pages({page("a", false, action("DELAY", "1") + ", " + action("SHOW", "b"), ""),
                     page("b", false, action("DELAY", "1") + ", " + action("SHOW", "a"), "")}));
    TaskUtil::await(h.canvas->loadPage("a"));
    // The deepest switch has handed the next one over, which has shown its
    // page already.
    QCOMPARE(h.pageChanges(), ActionRunner::kMaxPageNesting + 1);
    QTRY_VERIFY(h.pageChanges() > 3 * ActionRunner::kMaxPageNesting);
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
}

void EmulatorCanvasTest::aLongChainOfHideListsIsCutShort()
{
    // Forty open sub-pages, each of whose hide lists hides the next: closing
    // the first closes them one inside the other, as deep as page operations
    // may go; the rest stay open and the log says why.
    constexpr int kSubpages = 40;
    QList<QByteArray> records{page("home", false, "", "")};
    for (int n = 0; n < kSubpages; ++n)
        records << page("s" + QByteArray::number(n), true, "",
                        n + 1 < kSubpages ? action("HIDE", "s" + QByteArray::number(n + 1)) : QByteArray());
    LogCapture log("[Canvas]");
    Harness h(pages(records));
    TaskUtil::await(h.canvas->loadPage("home"));
    for (int n = 0; n < kSubpages; ++n)
        TaskUtil::await(h.canvas->_showSubpageImpl("s" + std::to_string(n)));

    TaskUtil::await(h.canvas->_hideSubpageImpl("s0"));
    const int closed = ActionRunner::kMaxPageNesting - 1;
    QCOMPARE(h.canvas->openSubpages.size(), std::size_t(kSubpages - closed));
    QCOMPARE(h.canvas->openSubpages.ids().front(), "s" + std::to_string(closed));
    QVERIFY(log.anyStartsWith("[Canvas] hiding the sub-page failed: page operation refused"));
}

void EmulatorCanvasTest::pagesOneActionAwayArePrefetched()
{
    // A reaches B from a button, sub-page S from a condition inside a child,
    // and names itself, PREVIOUS_PAGE and a page that does not exist; B
    // reaches A and T; nothing else is one action away.
    Harness h(R"({"pages": [
      {"id": "a", "name": "A", "elements": [
        {"id": "to-b", "action0": [{"property": "SHOW", "value": " B "}, {"property": "SHOW", "value": "B"}]},
        {"id": "again", "action1": [{"property": "SHOW", "value": "A"}]},
        {"id": "group", "children": [{"id": "inner", "action0": [
          {"type": "CONDITION", "if": [{"property": "SHOW_SUBPAGE", "value": "SubPage S"}]},
          {"property": "SHOW", "value": "PREVIOUS_PAGE"}, {"property": "SHOW", "value": "nowhere"},
          {"property": "HIDE_SUBPAGE", "value": "SubPage T"}]}]}]},
      {"id": "b", "name": "B", "elements": [
        {"id": "back", "action0": [{"property": "SHOW", "value": "a"}, {"property": "SHOW_SUBPAGE", "value": "t"}]}]},
      {"id": "s", "name": "SubPage S", "is_subpage": true, "elements": []},
      {"id": "t", "name": "SubPage T", "is_subpage": true, "elements": []},
      {"id": "far", "name": "Far", "elements": []}
    ]})");
    const auto ids = [&h](const char* pageId) {
        QStringList found;
        for (const Json* page : EmulatorCanvasState::pagesOneActionAway(h.document, *h.canvas->_findPage(pageId)))
            found << QString::fromStdString(DocValues::textOr(*page, "id", "?"));
        return found;
    };
    QCOMPARE(ids("a"), (QStringList{"b", "s"}));
    QCOMPARE(ids("b"), (QStringList{"a", "t"}));
    QVERIFY(ids("far").isEmpty());

    // After each switch, once the page is up: its neighbours, without the
    // pages already on screen.
    TaskUtil::await(h.canvas->loadPage("A"));
    QCOMPARE(h.prefetched, QStringList{"b,s"});
    TaskUtil::await(h.canvas->_showSubpageImpl("s"));
    QCOMPARE(h.prefetched.last(), QString("b"));
    TaskUtil::await(h.canvas->loadPage("B"));
    QCOMPARE(h.prefetched.last(), QString("a,t"));
}

#endif // Q_MOC_RUN

QTEST_GUILESS_MAIN(EmulatorCanvasTest)
#include "emulator_canvas_test.moc"
