// The engine and the controller link together against the controller
// simulator, wired the way the running screen wires them: presses and drags
// go out, the simulator's echo and typed values come back and change the
// elements, and a new connection asks for every value the simulator holds.

#include <QTest>

#include <memory>

#include "support/json_test_util.h"
#include "support/simulator_process.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

#include "services/controller/vede_websocket.h"

using JsonTestUtil::parse;

namespace {

const QByteArray kProject = R"({"pages": [{"id": "main", "elements": [
  {"id": "b7", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"},
   "current_state": "0", "states": {"0": {"text": "off"}, "1": {"text": "on"}},
   "action1": [{"type": "PROPERTY", "property": "Value", "value": "1"}]},
  {"id": "t12", "attributes": {"Type Feedback": "LinkID", "LinkID": 12}, "states": {"0": {"text": "-"}}},
  {"id": "s11", "type": "slider", "attributes": {"Type Feedback": "LinkID", "LinkID": "11", "Value": "0"},
   "states": {"0": {"slider-step": 5}, "1": {}}, "action1": [{"property": "Value"}]}
]}]})";

// The link as the running screen connects it: messages go to the engine,
// and every connection attempt asks for the whole project and for the page
// on screen.
std::unique_ptr<VedeWebSocket> connectLink(TestCanvas& canvas, quint16 port)
{
    auto link = std::make_unique<VedeWebSocket>(QStringLiteral("127.0.0.1"), port);
    ActionRunner* runner = canvas.runner.get();
    link->setMessageCallback([runner](const Json& message) { runner->applyWsUpdates(message); });
    link->setAttemptCallback([runner] {
        runner->requestPageStatesForPage("project_start");
        if (runner->currentPageId && !runner->currentPageId->empty())
            runner->requestPageStatesForPage(*runner->currentPageId);
    });
    runner->controllerLink = link.get();
    link->connect();
    return link;
}

std::string state(TestCanvas& canvas, const char* id)
{
    return DocValues::textOr(canvas.element("main", id), "current_state", "<none>");
}

std::string text(TestCanvas& canvas, const char* id)
{
    const Json& element = canvas.element("main", id);
    return DocValues::textOr(element["states"][DocValues::textOr(element, "current_state", "0")], "text", "<none>");
}

} // namespace

class ControllerRoundTripTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip()
    {
        Simulator simulator;
        QVERIFY2(simulator.start(), simulator.err.constData());
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        auto link = connectLink(canvas, simulator.port);
        QTRY_VERIFY(link->isOpen());

        // A press sends 7=1; the button waits for the controller, whose echo
        // then switches it on.
        Json& button = canvas.element("main", "b7");
        TaskUtil::await(canvas.runner->runActions(button["action1"], &button, false));
        QCOMPARE(state(canvas, "b7"), std::string("0"));
        QTRY_COMPARE(state(canvas, "b7"), std::string("1"));

        // Values typed at the simulator reach the elements.
        simulator.type("7=0");
        QTRY_COMPARE(state(canvas, "b7"), std::string("0"));
        simulator.type("12 text=Hello");
        QTRY_COMPARE(text(canvas, "t12"), std::string("Hello"));

        // A drag sends the snapped value and the echo sets the slider.
        Json& slider = canvas.element("main", "s11");
        DocValues::setMember(slider["attributes"], "Value", "42.4");
        TaskUtil::await(canvas.runner->fireSliderLinkIdActions(&slider, true));
        QTRY_COMPARE(slider["attributes"]["Value"], Json("40"));

        // While the panel is away the simulator's values change; the next
        // connection asks for them and shows them.
        TaskUtil::await(link->dispose());
        simulator.type("7=1");
        simulator.type("11=85");
        simulator.type("list");
        QTRY_VERIFY(simulator.out.contains(R"({"LinkID":"11","Value":"85"})"));
        auto again = connectLink(canvas, simulator.port);
        QTRY_COMPARE(state(canvas, "b7"), std::string("1"));
        QTRY_COMPARE(slider["attributes"]["Value"], Json("85"));
        TaskUtil::await(again->dispose());
    }
};

QTEST_GUILESS_MAIN(ControllerRoundTripTest)
#include "controller_round_trip_test.moc"
