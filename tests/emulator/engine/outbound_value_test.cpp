// A "Value" action of one element aimed at another element: which link
// identifier leaves for the controller, and whether the target takes the
// value at once or waits for the controller's echo. The controller is a
// real WebSocket peer on 127.0.0.1 that records what arrives and echoes it
// back on request, so the echo comes in through the link as in the field.
//
// The order of the link identifiers: the action's own "link_id"; the
// sender's when the sender shows the controller's value ("Type Feedback"
// "LinkID"); the target's when the target does; then the target's and the
// sender's when they are not "0"; else none, and the value stays local.
// The target waits for the echo only when it shows the controller's value
// for exactly that link identifier; otherwise it changes at once.

#include <QTest>

#include "emulator/engine/action_runner.h"
#include "services/controller/vede_websocket.h"
#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

using JsonTestUtil::parse;

class OutboundValueTest : public QObject {
    Q_OBJECT

private slots:
    void valueAimedAtAnotherElement_data();
    void valueAimedAtAnotherElement();
};

#ifndef Q_MOC_RUN

namespace {

// The sender "s" and the target "t" on one page, both with states "0" and
// "1" and in state "0"; the sender's list sets `value` on the target.
QByteArray project(const QByteArray& sender, const QByteArray& target, const QByteArray& linkId, const QByteArray& value)
{
    const QByteArray action = R"({"type": "PROPERTY", "property": "Value", "target": "t", "value": ")" + value + '"'
        + (linkId.isNull() ? QByteArray() : R"(, "link_id": ")" + linkId + '"') + "}";
    return R"({"pages": [{"id": "main", "elements": [
      {"id": "s", "type": "button", "attributes": )" + sender + R"(, "states": {"0": {}, "1": {}}, "current_state": "0",
       "action1": [)" + action + R"(]},
      {"id": "t", "type": "button", "attributes": )" + target + R"(, "states": {"0": {}, "1": {}}, "current_state": "0"}
    ]}]})";
}

QByteArray feedback(const char* type, const char* linkId)
{
    QByteArray attributes = R"({"Type Feedback": ")" + QByteArray(type) + '"';
    if (linkId)
        attributes += R"(, "LinkID": ")" + QByteArray(linkId) + '"';
    return attributes + "}";
}

QByteArray controllerFeedback(const char* linkId = nullptr)
{
    return feedback("LinkID", linkId);
}

QByteArray localFeedback(const char* linkId = nullptr)
{
    return feedback("Local", linkId);
}

// The update message the controller receives, byte for byte.
QByteArray wireUpdate(const QByteArray& linkId, const QByteArray& value)
{
    return R"({"protocol":"vede_api_v1","action":"update","link_id":")" + linkId + R"(","value":")" + value
        + R"(","updates":[{"LinkID":")" + linkId + R"(","Value":")" + value + R"("}]})";
}

QString memberOf(const Json& element, std::string_view key)
{
    return QString::fromStdString(DocValues::memberText(element, key).value_or("<absent>"));
}

QString valueAttribute(const Json& element)
{
    const Json* attributes = DocValues::member(element, "attributes");
    return attributes ? memberOf(*attributes, "Value") : QStringLiteral("<absent>");
}

bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

void OutboundValueTest::valueAimedAtAnotherElement_data()
{
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("target");
    // A null text: the action has no "link_id".
    QTest::addColumn<QByteArray>("actionLinkId");
    QTest::addColumn<QByteArray>("value");
    // The link identifier sent; empty when nothing is sent.
    QTest::addColumn<QByteArray>("sent");
    // The target right after the run: its state, its attribute "Value",
    // and whether the run rebuilt it.
    QTest::addColumn<QString>("targetState");
    QTest::addColumn<QString>("targetValue");
    QTest::addColumn<bool>("targetRebuilt");
    // After the controller echoed the update: the states of the target and
    // of the sender.
    QTest::addColumn<QString>("targetAfterEcho");
    QTest::addColumn<QString>("senderAfterEcho");

    const QByteArray none;
    // Both show the controller's value.
    QTest::newRow("controller/controller, same link: target waits")
        << controllerFeedback("5") << controllerFeedback("5") << none << QByteArray("1")
        << QByteArray("5") << "0" << "<absent>" << true << "1" << "1";
    QTest::newRow("controller/controller, other link: sender's sent, target at once")
        << controllerFeedback("5") << controllerFeedback("6") << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "1";
    // The sender shows the controller's value, the target its own press.
    QTest::newRow("controller/local, same link: target at once")
        << controllerFeedback("5") << localFeedback("5") << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "1";
    QTest::newRow("controller/local, other link: sender's sent")
        << controllerFeedback("5") << localFeedback("6") << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "1";
    // The target shows the controller's value, the sender its own press.
    QTest::newRow("local/controller, same link: target waits")
        << localFeedback("5") << controllerFeedback("5") << none << QByteArray("1")
        << QByteArray("5") << "0" << "<absent>" << true << "1" << "0";
    QTest::newRow("local/controller, other link: target's sent, target waits")
        << localFeedback("5") << controllerFeedback("6") << none << QByteArray("1")
        << QByteArray("6") << "0" << "<absent>" << true << "1" << "0";
    // Neither shows the controller's value.
    QTest::newRow("local/local, same link: target at once")
        << localFeedback("5") << localFeedback("5") << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "0";
    QTest::newRow("local/local, other link: target's sent before sender's")
        << localFeedback("5") << localFeedback("6") << none << QByteArray("1")
        << QByteArray("6") << "1" << "1" << true << "1" << "0";
    QTest::newRow("other feedback type counts as local")
        << feedback("None", "5") << feedback("None", "6") << none << QByteArray("1")
        << QByteArray("6") << "1" << "1" << true << "1" << "0";
    // The action's own link identifier comes first.
    QTest::newRow("action link_id beats both: target at once")
        << controllerFeedback("5") << controllerFeedback("6") << QByteArray(" 9 ") << QByteArray("1")
        << QByteArray("9") << "1" << "1" << true << "1" << "0";
    QTest::newRow("action link_id is the target's: target waits")
        << localFeedback("5") << controllerFeedback("9") << QByteArray("9") << QByteArray("1")
        << QByteArray("9") << "0" << "<absent>" << true << "1" << "0";
    QTest::newRow("action link_id is the sender's: target at once")
        << controllerFeedback("9") << localFeedback("6") << QByteArray("9") << QByteArray("1")
        << QByteArray("9") << "1" << "1" << true << "1" << "1";
    // Link identifier 0 and none.
    QTest::newRow("target's 0 passed over for the sender's")
        << localFeedback("5") << localFeedback("0") << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "0";
    QTest::newRow("both 0 without controller feedback: nothing sent")
        << localFeedback("0") << localFeedback("0") << none << QByteArray("1")
        << QByteArray() << "1" << "1" << true << "1" << "0";
    QTest::newRow("no link identifiers: nothing sent")
        << localFeedback() << localFeedback() << none << QByteArray("1")
        << QByteArray() << "1" << "1" << true << "1" << "0";
    QTest::newRow("sender's 0 with controller feedback is sent")
        << controllerFeedback("0") << localFeedback() << none << QByteArray("1")
        << QByteArray("0") << "1" << "1" << true << "1" << "1";
    QTest::newRow("target's 0 with controller feedback: target waits")
        << localFeedback() << controllerFeedback("0") << none << QByteArray("1")
        << QByteArray("0") << "0" << "<absent>" << true << "1" << "0";
    QTest::newRow("target with controller feedback but no link: sender's, at once")
        << localFeedback("5") << controllerFeedback() << none << QByteArray("1")
        << QByteArray("5") << "1" << "1" << true << "1" << "0";
    QTest::newRow("link identifiers trimmed: target waits")
        << controllerFeedback(" 5 ") << controllerFeedback("5 ") << none << QByteArray("1")
        << QByteArray("5") << "0" << "<absent>" << true << "1" << "1";
    // A value that names no state of a target that does not wait: only
    // the attribute changes, and the run does not rebuild the target.
    QTest::newRow("value that names no state: attribute only")
        << localFeedback("5") << localFeedback("6") << none << QByteArray("7")
        << QByteArray("6") << "0" << "7" << false << "0" << "0";
}

void OutboundValueTest::valueAimedAtAnotherElement()
{
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, actionLinkId);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, sent);
    QFETCH(QString, targetState);
    QFETCH(QString, targetValue);
    QFETCH(bool, targetRebuilt);
    QFETCH(QString, targetAfterEcho);
    QFETCH(QString, senderAfterEcho);

    RecordingController controller;
    QVERIFY(controller.listening);
    TestCanvas canvas(parse(project(sender, target, actionLinkId, value)));
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port());
    ActionRunner* runner = canvas.runner.get();
    link.setMessageCallback([runner](const Json& message) { runner->applyWsUpdates(message); });
    link.connect();
    QTRY_VERIFY(link.isOpen());
    canvas.runner->controllerLink = &link;
    canvas.showPage("main");

    Json& s = canvas.element("main", "s");
    Json& t = canvas.element("main", "t");
    TaskUtil::await(canvas.runner->runActions(s["action1"], &s, true));
    const std::vector<std::string> calls = canvas.takeCalls();

    const QList<QByteArray> arrived = controller.sentBefore(link);
    QCOMPARE(arrived, sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{wireUpdate(sent, value)});
    QCOMPARE(memberOf(t, "current_state"), targetState);
    QCOMPARE(valueAttribute(t), targetValue);
    QCOMPARE(contains(calls, "rebuild:main:t"), targetRebuilt);
    // The sender is never changed by a value aimed at another element.
    QCOMPARE(memberOf(s, "current_state"), QStringLiteral("0"));
    QCOMPARE(valueAttribute(s), QStringLiteral("<absent>"));
    QVERIFY(!contains(calls, "rebuild:main:s"));

    if (!arrived.isEmpty()) {
        controller.send(arrived.first());
        QTRY_VERIFY(contains(canvas.calls, "rebuildScreen"));
    }
    QCOMPARE(memberOf(t, "current_state"), targetAfterEcho);
    QCOMPARE(memberOf(s, "current_state"), senderAfterEcho);

    canvas.runner->controllerLink = nullptr;
    TaskUtil::await(link.dispose());
}

#endif // Q_MOC_RUN

QTEST_GUILESS_MAIN(OutboundValueTest)
#include "outbound_value_test.moc"
