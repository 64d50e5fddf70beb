// The slider side of the action engine: what a drag sends to a real
// controller, and controller feedback applied at once or after a burst.

#include <QTest>

#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

#include "services/controller/vede_websocket.h"

using JsonTestUtil::parse;

namespace {

// A horizontal slider 0..100 step 1 on link identifier 11 whose drag list
// sends its value, and a second one on 12 with a feedback delay.
const QByteArray kProject = R"({"pages": [{"id": "main", "elements": [
  {"id": "sl", "type": "slider", "attributes": {"Type Feedback": "LinkID", "LinkID": "11", "Value": "40"},
   "states": {"0": {"slider-up-limit": 100, "slider-down-limit": 0, "slider-step": 1},
              "1": {"slider-up-limit": 100, "slider-down-limit": 0, "slider-step": 1}},
   "action1": [{"property": "Value"}]},
  {"id": "slow", "type": "slider", "attributes": {"Type Feedback": "LinkID", "LinkID": "12", "Value": "5"},
   "states": {"0": {"slider-up-limit": "100px", "delay_fb": "300"}, "1": {"delay_fb": "300"}}},
  {"id": "other", "states": {"0": {}}}
]}]})";

// The expected text comes from the link's own encoder, so the comparisons below check which
// messages leave and in what order, not the byte format.
QByteArray update(const std::string& linkId, const std::string& value)
{
    return VedeWebSocket::encode(VedeWebSocket::updateMessage(linkId, value));
}

// A controller message with one update. Json::array keeps "updates" a list even though it holds a
// single entry.
Json feedback(const std::string& linkId, const std::string& value)
{
    return Json{{"protocol", "vede_api_v1"}, {"updates", Json::array({Json{{"LinkID", linkId}, {"Value", value}}})}};
}

// The shown value as text, whether the document holds a string or a number. The element is const,
// so the lookup cannot add keys: "attributes" and "Value" must already exist.
std::string value(const Json& element)
{
    return DocValues::asText(element["attributes"]["Value"]);
}

// A connected link and the canvas whose engine uses it.
struct Fixture {
    // Declaration order matters: the link's initializer asks the controller for its port, so the
    // controller must be built first. Destruction runs in reverse, so the canvas, whose engine
    // points at the link, goes before it.
    RecordingController controller;
    VedeWebSocket link{QStringLiteral("127.0.0.1"), controller.port()};
    TestCanvas canvas{parse(kProject)};

    // Only starts the connection. A test must wait for open() before it drags; a QTRY check in
    // here would leave just the constructor on failure, not the test.
    Fixture()
    {
        link.connect();
        canvas.runner->controllerLink = &link;
        canvas.showPage("main");
    }
    // Runs before any member is destroyed, so the link shuts down while controller and canvas
    // still exist.
    ~Fixture() { TaskUtil::await(link.dispose()); }
    // Checks both ends, because the client can see the link open before the controller has taken
    // its socket.
    bool open() const { return link.isOpen() && controller.current; }
    Json& slider(const char* id) { return canvas.element("main", id); }
    // Imitates one drag step: the raw position is stored as the shown value first, then the engine
    // derives the value to send from it. With force, a value equal to the last one sent goes out
    // again.
    void drag(const char* id, const std::string& shown, bool force = false)
    {
        DocValues::setMember(slider(id)["attributes"], "Value", shown);
        TaskUtil::await(canvas.runner->fireSliderLinkIdActions(&slider(id), force));
    }
};

} // namespace

// The sending tests use Fixture with a live link; the feedback tests hand messages straight to the
// engine of a bare canvas and need no controller.
class SliderEngineTest : public QObject {
    Q_OBJECT

private slots:
    void dragSendsEachSnappedValueOnce()
    {
        Fixture f;
        QTRY_VERIFY(f.open());
        f.drag("sl", "40", true);
        f.drag("sl", "40.2");  // snaps to 40 again: nothing
        f.drag("sl", "40.6");  // 41
        f.drag("sl", "40.9");  // 41 again: nothing
        // Still 41, but forced, so 41 is expected twice in the list.
        f.drag("sl", "40.9", true);
        f.drag("sl", "250");   // clamped
        const QList<QByteArray> expected{update("11", "40"), update("11", "41"), update("11", "41"), update("11", "100")};
        // Six drags give four messages. Comparing the whole list also catches an extra message
        // sent between the expected ones.
        QTRY_COMPARE(f.controller.texts, expected);

        Json& slider = f.slider("sl");
        QVERIFY(!slider.contains("_slider_linkid_value_override"));
        // The clamped number is remembered, not the raw 250.
        QCOMPARE(slider["_slider_last_linkid_value"], Json(100.0));
        // The element waits for the controller: its shown value stays.
        QCOMPARE(value(slider), std::string("250"));
    }

    // The slider shows 40.6, which snaps to 41. A row expecting 41 takes the slider's own value, a
    // row expecting 7 the action's. The action's "link_id" 50 is used instead of the slider's 11.
    void sliderSourceValueRules_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("value absent") << QByteArray(R"({"property": "Value", "link_id": "50"})") << update("50", "41");
        QTest::newRow("value empty") << QByteArray(R"({"property": "Value", "value": "", "link_id": "50"})")
                                     << update("50", "41");
        QTest::newRow("aimed at itself") << QByteArray(R"({"property": "Value", "value": "7", "target": "sl", "link_id": "50"})")
                                         << update("50", "41");
        QTest::newRow("aimed elsewhere") << QByteArray(R"({"property": "Value", "value": "7", "target": "other", "link_id": "50"})")
                                         << update("50", "7");
        QTest::newRow("no target keeps the value") << QByteArray(R"({"property": "Value", "value": "7", "link_id": "50"})")
                                                   << update("50", "7");
    }

    void sliderSourceValueRules()
    {
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, sent);
        Fixture f;
        QTRY_VERIFY(f.open());
        DocValues::setMember(f.slider("sl")["attributes"], "Value", "40.6");
        // The parsed list is a temporary that lives until the end of this statement, and the await
        // finishes the run within it.
        TaskUtil::await(f.canvas.runner->runActions(parse("[" + action + "]"), &f.slider("sl"), false));
        QTRY_COMPARE(f.controller.texts, QList<QByteArray>{sent});
    }

    // The limits 0 and 100 apply, but the step of 1 does not: 12.5 stays 12.5, while 150 becomes
    // 100.
    void immediateFeedbackIsClampedNotSnapped_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside") << "12.5" << "12.5";
        QTest::newRow("px") << " 33px " << "33";
        QTest::newRow("above") << "150" << "100";
        QTest::newRow("below") << "-3" << "0";
        QTest::newRow("text") << "abc" << "0";
        QTest::newRow("tiny fraction") << "7.0000000001" << "7";
    }

    void immediateFeedbackIsClampedNotSnapped()
    {
        QFETCH(QString, incoming);
        QFETCH(QString, shown);
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        TaskUtil::await(canvas.runner->applyWsUpdates(feedback("11", incoming.toStdString())));
        QCOMPARE(QString::fromStdString(value(canvas.element("main", "sl"))), shown);
    }

    void delayedFeedbackAppliesTheLastOfABurst()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& slow = canvas.element("main", "slow");
        for (const char* incoming : {"10", "20", "30"})
            TaskUtil::await(canvas.runner->applyWsUpdates(feedback("12", incoming)));
        // Right after the burst the old value still shows, and the three updates share one pending
        // timer.
        QCOMPARE(value(slow), std::string("5"));
        QCOMPARE(canvas.runner->sliderFeedbackTimers.size(), std::size_t{1});
        // Empties the record so that the calls compared below come from the timer alone.
        canvas.takeCalls();

        QTRY_COMPARE(value(slow), std::string("30"));
        QVERIFY(canvas.runner->sliderFeedbackTimers.empty());
        const QStringList calls = [&] {
            QStringList list;
            for (const auto& call : canvas.takeCalls())
                list << QString::fromStdString(call);
            return list;
        }();
        QCOMPARE(calls, (QStringList{"rebuild:main:slow", "rebuildScreen"}));
        // Waits longer than the delay of 300, so a leftover timer from 10 or 20 would show up as
        // another rebuild.
        QTest::qWait(400);
        QVERIFY(canvas.takeCalls().empty());
    }

    void touchingDropsPendingFeedback_data()
    {
        QTest::addColumn<bool>("dispose");
        QTest::newRow("drag begins") << false;
        QTest::newRow("engine disposed") << true;
    }

    // Both ways must remove the timer at once and leave the old 5 in place, even after the delay
    // has passed.
    void touchingDropsPendingFeedback()
    {
        QFETCH(bool, dispose);
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& slow = canvas.element("main", "slow");
        TaskUtil::await(canvas.runner->applyWsUpdates(feedback("12", "70")));
        if (dispose)
            canvas.runner->dispose();
        else
            canvas.runner->cancelSliderFbDelay(slow);
        QVERIFY(canvas.runner->sliderFeedbackTimers.empty());
        QTest::qWait(450);
        QCOMPARE(value(slow), std::string("5"));
    }
};

// The timers and sockets need an event loop but no display, so an application without a GUI is
// enough.
QTEST_GUILESS_MAIN(SliderEngineTest)
#include "slider_engine_test.moc"
