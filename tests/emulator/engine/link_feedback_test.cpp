// The controller side of the action engine: updates from the controller
// reaching pages and elements, values of presses leaving for a real
// WebSocket controller on 127.0.0.1, the brightness link identifier, the
// feedback cache and its replay, and the link identifiers a page asks for.

#include <QLoggingCategory>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

#include "emulator/engine/action_runner.h"
#include "services/controller/vede_websocket.h"
#include "support/json_test_util.h"
#include "support/recording_controller.h"
#include "support/task_util.h"
#include "support/test_canvas.h"

using JsonTestUtil::parse;

// Feeds controller messages and button presses to an ActionRunner and checks the page document,
// the canvas calls and the feedback cache that result. A TestCanvas holds a project, shows a page
// and records the calls the runner makes; the tests then pass a message to applyWsUpdates, await
// it and compare. Tests of outgoing data connect a real VedeWebSocket to a local Controller and
// compare the messages byte for byte. The cache keeps the last record for each link identifier, so
// its state depends on the order of the updates sent before.
class LinkFeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void inboundValue_data();
    void inboundValue();
    void furtherKeysInRecordOrder_data();
    void furtherKeysInRecordOrder();
    void messageForms_data();
    void messageForms();
    void echoReachesOnlyControllerFeedbackElements();
    void pageLinkIds_data();
    void pageLinkIds();
    void pageOperationsAreNotWaitedFor();
    void pressSendsValue_data();
    void pressSendsValue();
    void brightnessFromController_data();
    void brightnessFromController();
    void fallbackTargetsWalkVisiblePages();
    void cacheReplayAfterPageChange();
    void collectLinkIds();
    void pageStateRequestsOnTheWire();
    void badInputNeverCrashes_data();
    void badInputNeverCrashes();
};

#ifndef Q_MOC_RUN

namespace {

// Buttons on "main" that cover the feedback kinds: controller feedback on 7
// and 5, local feedback on 5, LinkID 0 with and without controller feedback,
// an explicit link identifier on the action, and the brightness identifier.
const QByteArray kProject = R"({"pages": [
  {"id": "main", "name": "Main", "elements": [
    {"id": "b7", "type": "button", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"},
     "states": {"All States": {"text": "shared"}, "0": {"text": "off"}, "1": {"text": "on"}}, "current_state": "0"},
    {"id": "f5", "type": "button", "attributes": {"Type Feedback": "LinkID", "LinkID": "5"},
     "states": {"0": {}, "1": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": "1"}]},
    {"id": "l5", "type": "button", "attributes": {"Type Feedback": "Local", "LinkID": " 5 "},
     "states": {"0": {}, "1": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": "1"}]},
    {"id": "z0", "type": "button", "attributes": {"LinkID": "0"}, "states": {"0": {}, "1": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": "1"}]},
    {"id": "zf0", "type": "button", "attributes": {"Type Feedback": "LinkID", "LinkID": "0"},
     "states": {"0": {}, "1": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": "1"}]},
    {"id": "x9", "type": "button", "attributes": {"Type Feedback": "Local"},
     "states": {"0": {}, "1": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": " 1 ", "link_id": " 9 "}]},
    {"id": "bright", "type": "button", "attributes": {"LinkID": "30001"}, "states": {"0": {}}, "current_state": "0",
     "action1": [{"type": "PROPERTY", "property": "Value", "value": "150"}]}
  ]},
  {"id": "sub20", "name": "SubPage Twenty", "is_subpage": true, "link_id": " 20 ", "elements": []},
  {"id": "page21", "name": "Other", "link_id": "21", "elements": [
    {"id": "c7", "type": "button", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"},
     "states": {"0": {}, "1": {}}, "current_state": "0"}
  ]},
  {"id": "alt", "name": "Alt", "elements": [
    {"id": "e20", "attributes": {"Type Feedback": "LinkID", "LinkID": "20"},
     "states": {"0": {}, "1": {}}, "current_state": "0"}
  ]}
]})";

// The update message the controller receives, spelled out byte for byte.
QByteArray wireUpdate(const QByteArray& linkId, const QByteArray& value)
{
    // The value stands in the message twice, once at the top level and once in the updates list.
    // Both texts are inserted without JSON escaping, so they must not contain quotes, backslashes
    // or control characters.
    return R"({"protocol":"vede_api_v1","action":"update","link_id":")" + linkId + R"(","value":")" + value
        + R"(","updates":[{"LinkID":")" + linkId + R"(","Value":")" + value + R"("}]})";
}

// Wraps the records with the protocol name; without it the runner drops the whole message, as the
// "no protocol ignored" row shows.
Json updates(const Json& records)
{
    return Json{{"protocol", "vede_api_v1"}, {"updates", records}};
}

// Both arguments are sent as JSON texts, also when they look like numbers. Rows that need real
// numbers or other types spell out their message instead.
Json update(const std::string& linkId, const std::string& value)
{
    return updates(Json::array({Json{{"LinkID", linkId}, {"Value", value}}}));
}

// Takes the calls out of the canvas, so each use returns what happened since the last one. A test
// that needs the list twice has to keep the result.
QStringList recorded(TestCanvas& canvas)
{
    QStringList list;
    for (const std::string& call : canvas.takeCalls())
        list << QString::fromStdString(call);
    return list;
}

QStringList texts(const std::vector<std::string>& values)
{
    QStringList list;
    for (const std::string& value : values)
        list << QString::fromStdString(value);
    return list;
}

// Lists the keys in the cache's own order, which the tests compare as well: a link identifier
// stays where it first arrived.
QStringList cacheKeys(const ActionRunner& runner)
{
    QStringList keys;
    for (auto it = runner.linkIdFeedbackCache().begin(); it != runner.linkIdFeedbackCache().end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// A missing member reads as "<absent>", so a test can tell it from a member that exists with an
// empty text.
QString text(const Json& element, std::string_view key)
{
    return QString::fromStdString(DocValues::memberText(element, key).value_or("<absent>"));
}

QString attribute(const Json& element, std::string_view key)
{
    // An element without any attributes gives the same "<absent>" as one that lacks just this key.
    const Json* attributes = DocValues::member(element, "attributes");
    return attributes ? text(*attributes, key) : QStringLiteral("<absent>");
}

// Follows element, states, state and text, and gives "<absent>" as soon as one of these steps is
// missing.
QString stateText(const Json& element, std::string_view state)
{
    const Json* states = DocValues::member(element, "states");
    const Json* style = states ? DocValues::member(*states, state) : nullptr;
    return style ? text(*style, "text") : QStringLiteral("<absent>");
}

using Controller = RecordingController;

} // namespace

void LinkFeedbackTest::inboundValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("valueAttribute");
    QTest::addColumn<QString>("textOf0");
    QTest::addColumn<QString>("textOf1");
    QTest::addColumn<QString>("log");

    // "1" is a key in the states of b7, so the state changes and no text is touched. The value is
    // also kept in the Value attribute.
    QTest::newRow("state key selects state") << "1" << "1" << "1" << "off" << "on" << "";
    QTest::newRow("blanks trimmed") << " 1 " << "1" << "1" << "off" << "on" << "";
    // A number without a matching state is not shown as text: the state stays at 0, the attribute
    // takes the value and a log line tells of it.
    QTest::newRow("number without state") << "3" << "0" << "3" << "off" << "on"
                                          << R"([WS] Value state "3" missing in states for b7)";
    // State keys are compared as texts, so "1.0" does not select the state "1" although the
    // numbers are equal.
    QTest::newRow("1.0 is not key 1") << "1.0" << "0" << "1.0" << "off" << "on"
                                      << R"([WS] Value state "1.0" missing in states for b7)";
    // A number followed by px still counts as a number, so it is logged as a missing state instead
    // of being written into the texts.
    QTest::newRow("px number without state") << "3.5px" << "0" << "3.5px" << "off" << "on"
                                             << R"([WS] Value state "3.5px" missing in states for b7)";
    // Any text that is not a number replaces the text of states 0 and 1, while the current state
    // stays. The "All States" entry is left out, which the test checks for each row.
    QTest::newRow("text into every state") << "ON" << "0" << "ON" << "ON" << "ON"
                                           << "[WS] LinkID Value is text → set text in all states element=b7 value=ON";
    // An empty value still creates the Value attribute, as an empty text, but changes neither the
    // state nor the texts.
    QTest::newRow("empty value keeps state") << "" << "0" << "" << "off" << "on" << "";
}

void LinkFeedbackTest::inboundValue()
{
    QFETCH(QString, value);
    QFETCH(QString, state);
    QFETCH(QString, valueAttribute);
    QFETCH(QString, textOf0);
    QFETCH(QString, textOf1);
    QFETCH(QString, log);

    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    // Has to come before the message is applied. QtTest also fails the test if the announced line
    // is never logged, so this checks the log as well as silencing it.
    if (!log.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, log.toUtf8().constData());
    TaskUtil::await(canvas.runner->applyWsUpdates(update("7", value.toStdString())));

    const Json& button = canvas.element("main", "b7");
    QCOMPARE(text(button, "current_state"), state);
    QCOMPARE(attribute(button, "Value"), valueAttribute);
    QCOMPARE(stateText(button, "0"), textOf0);
    QCOMPARE(stateText(button, "1"), textOf1);
    // "All States" holds what the states share, so a text from the controller must not overwrite
    // it.
    QCOMPARE(stateText(button, "All States"), QStringLiteral("shared"));
    // The target's own run rebuilds it and the screen; the message adds one
    // more rebuild of the screen.
    QCOMPARE(recorded(canvas), (QStringList{"rebuild:main:b7", "rebuildScreen", "rebuildScreen"}));
}

void LinkFeedbackTest::furtherKeysInRecordOrder_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("valueAttribute");
    QTest::addColumn<QString>("textOf0");
    QTest::addColumn<QString>("textOf1");
    QTest::addColumn<QStringList>("calls");

    // An applied record causes three calls: the element, the screen for that element's run, and
    // the screen once more for the whole message.
    const QStringList applied{"rebuild:main:b7", "rebuildScreen", "rebuildScreen"};
    // The keys take effect in the order of the record. The value switches to state 1 first, so the
    // text lands in state 1.
    QTest::newRow("value then text") << QByteArray(R"({"LinkID": "7", "Value": "1", "text": "hello"})")
                                     << "1" << "1" << "off" << "hello" << applied;
    // With the text first it goes into state 0, which is current at that moment, and the state
    // changes afterwards.
    QTest::newRow("text then value") << QByteArray(R"({"text": "hello", "LinkID": "7", "Value": "1"})")
                                     << "1" << "1" << "hello" << "on" << applied;
    // State works like Value here: it selects the state and also ends up in the Value attribute.
    QTest::newRow("State key") << QByteArray(R"({"LinkID": "7", "State": "1"})")
                               << "1" << "1" << "off" << "on" << applied;
    // The id in a record is not applied and does not choose the target. The element is still found
    // as b7, by its link identifier.
    QTest::newRow("id key left out") << QByteArray(R"({"LinkID": "7", "id": "f5", "value": "1"})")
                                     << "1" << "1" << "off" << "on" << applied;
    // Nothing remains to apply once LinkID and id are set aside, so the element is not run. The
    // message still rebuilds the screen, and the record is still cached.
    QTest::newRow("no further key: no run") << QByteArray(R"({"LinkID": "7", "id": "b7"})")
                                            << "0" << "<absent>" << "off" << "on" << QStringList{"rebuildScreen"};
}

void LinkFeedbackTest::furtherKeysInRecordOrder()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, state);
    QFETCH(QString, valueAttribute);
    QFETCH(QString, textOf0);
    QFETCH(QString, textOf1);
    QFETCH(QStringList, calls);

    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    TaskUtil::await(canvas.runner->applyWsUpdates(updates(Json::array({parse(record)}))));

    const Json& button = canvas.element("main", "b7");
    QCOMPARE(text(button, "current_state"), state);
    QCOMPARE(attribute(button, "Value"), valueAttribute);
    QCOMPARE(stateText(button, "0"), textOf0);
    QCOMPARE(stateText(button, "1"), textOf1);
    QCOMPARE(recorded(canvas), calls);
    QCOMPARE(cacheKeys(*canvas.runner), QStringList{"7"});
}

void LinkFeedbackTest::messageForms_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("cached");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("calls");

    const QStringList applied{"rebuild:main:b7", "rebuildScreen", "rebuildScreen"};
    // A message that was accepted but changed nothing rebuilds the screen once. An ignored message
    // causes no call at all, so the two cases can be told apart.
    const QStringList none{"rebuildScreen"};
    QTest::newRow("other protocol ignored")
        << QByteArray(R"({"protocol": "vede_api_v2", "updates": [{"LinkID": "7", "Value": "1"}]})")
        << QStringList{} << "0" << QStringList{};
    QTest::newRow("no protocol ignored")
        << QByteArray(R"({"updates": [{"LinkID": "7", "Value": "1"}], "LinkID": "7", "Value": "1"})")
        << QStringList{} << "0" << QStringList{};
    QTest::newRow("single form trimmed")
        << QByteArray(R"({"protocol": "vede_api_v1", "LinkID": " 7 ", "Value": "1"})")
        << QStringList{"7"} << "1" << applied;
    // When both spellings are present link_id decides, so 7 is updated and 8 does not even reach
    // the cache.
    QTest::newRow("single form link_id before LinkID")
        << QByteArray(R"({"protocol": "vede_api_v1", "LinkID": "8", "link_id": "7", "Value": "1"})")
        << QStringList{"7"} << "1" << applied;
    // A link_id that is present but blank ends the search: the valid LinkID beside it is not used,
    // and the record is neither applied nor cached.
    QTest::newRow("empty link_id skips LinkID in list")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"link_id": " ", "LinkID": "7", "Value": "1"}]})")
        << QStringList{} << "0" << none;
    QTest::newRow("empty link_id skips LinkID single")
        << QByteArray(R"({"protocol": "vede_api_v1", "link_id": "", "LinkID": "7", "Value": "1"})")
        << QStringList{} << "0" << none;
    // An updates member of the wrong type still rules out the single form, so the LinkID and Value
    // beside it are not read.
    QTest::newRow("updates a map carries nothing")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": {"LinkID": "7", "Value": "1"}, "LinkID": "7", "Value": "1"})")
        << QStringList{} << "0" << none;
    QTest::newRow("updates a text carries nothing")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": "7", "LinkID": "7", "Value": "1"})")
        << QStringList{} << "0" << none;
    // A null counts as if the member were absent, unlike a map or a text, so here the single form
    // applies.
    QTest::newRow("updates null falls back to single form")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": null, "LinkID": "7", "Value": "1"})")
        << QStringList{"7"} << "1" << applied;
    QTest::newRow("entries that are not maps skipped")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [1, "x", null, [], {"LinkID": "7", "Value": "1"}]})")
        << QStringList{"7"} << "1" << applied;
    // The numbers 7 and 1 become the texts "7" and "1", and so match both the link identifier and
    // the state key.
    QTest::newRow("numbers read as text")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": 7, "Value": 1}]})")
        << QStringList{"7"} << "1" << applied;
    QTest::newRow("lower-case keys")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"link_id": "7", "value": "1"}]})")
        << QStringList{"7"} << "1" << applied;
    // The second record for 8 replaces the content but not the position, so the keys read 8, 7 and
    // not 7, 8. No element uses 8, which is why b7 alone is rebuilt.
    QTest::newRow("cache keeps first position")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "8", "Value": "a"},)"
                      R"( {"LinkID": "7", "Value": "1"}, {"LinkID": "8", "Value": "b"}]})")
        << QStringList{"8", "7"} << "1" << applied;
}

void LinkFeedbackTest::messageForms()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, cached);
    QFETCH(QString, state);
    QFETCH(QStringList, calls);

    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    TaskUtil::await(canvas.runner->applyWsUpdates(parse(message)));

    // Compared in order and not as a set, since the position in the cache is part of what the rows
    // describe.
    QCOMPARE(cacheKeys(*canvas.runner), cached);
    QCOMPARE(text(canvas.element("main", "b7"), "current_state"), state);
    QCOMPARE(recorded(canvas), calls);
    // Just one row caches 8, and there the later value has to win over the earlier "a".
    if (cached.contains("8"))
        QCOMPARE(text(canvas.runner->linkIdFeedbackCache().at("8"), "Value"), QStringLiteral("b"));
}

void LinkFeedbackTest::echoReachesOnlyControllerFeedbackElements()
{
    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    // f5 and l5 both carry link identifier 5, one of them with blanks around it, so the feedback
    // type alone decides which one reacts.
    TaskUtil::await(canvas.runner->applyWsUpdates(update("5", "1")));
    QCOMPARE(text(canvas.element("main", "f5"), "current_state"), QStringLiteral("1"));
    // Local feedback shows the element's own press, never the controller's value.
    QCOMPARE(text(canvas.element("main", "l5"), "current_state"), QStringLiteral("0"));
    QCOMPARE(attribute(canvas.element("main", "l5"), "Value"), QStringLiteral("<absent>"));
}

void LinkFeedbackTest::pageLinkIds_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("subpageOpen");
    QTest::addColumn<QString>("linkId");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("calls");

    // The project writes this page's link_id as " 20 ", so the match also shows that blanks around
    // it are dropped.
    QTest::newRow("sub-page 1 shows") << "main" << false << "20" << "1"
                                      << QStringList{"showSubpage:sub20", "rebuildScreen"};
    QTest::newRow("sub-page value trimmed") << "main" << false << "20" << " 1 "
                                            << QStringList{"showSubpage:sub20", "rebuildScreen"};
    // The sub-page is opened before the message, so there is something to hide.
    QTest::newRow("sub-page 0 hides") << "main" << true << "20" << "0"
                                      << QStringList{"hideSubpage:sub20", "rebuildScreen"};
    // For a sub-page 1 means show and 0 means hide; another value leaves it as it is.
    QTest::newRow("sub-page other value") << "main" << true << "20" << "2" << QStringList{"rebuildScreen"};
    QTest::newRow("page 1 loads") << "main" << false << "21" << "1"
                                  << QStringList{"loadPage:page21", "rebuildScreen"};
    // An ordinary page can be loaded but not hidden, because something has to remain on screen.
    QTest::newRow("page 0 does nothing") << "main" << false << "21" << "0" << QStringList{"rebuildScreen"};
    // A controller that keeps its page values latched answers 1 to the
    // page-state request after every load: the page shown stays as it is
    // (reloading it here loaded it for ever).
    QTest::newRow("page 1 for the page shown") << "page21" << false << "21" << "1" << QStringList{"rebuildScreen"};
    // A visible element with the page's link identifier: both are driven.
    QTest::newRow("page and visible element") << "alt" << false << "20" << "1"
                                              << QStringList{"showSubpage:sub20", "rebuild:alt:e20", "rebuildScreen",
                                                             "rebuildScreen"};
}

void LinkFeedbackTest::pageLinkIds()
{
    QFETCH(QString, shown);
    QFETCH(bool, subpageOpen);
    QFETCH(QString, linkId);
    QFETCH(QString, value);
    QFETCH(QStringList, calls);

    TestCanvas canvas(parse(kProject));
    canvas.showPage(shown.toStdString());
    if (subpageOpen)
        canvas.openSubpage("sub20");
    // The calls listed in the row are those of the message. A link identifier that drives pages
    // alone leads to one page call and the closing rebuild.
    TaskUtil::await(canvas.runner->applyWsUpdates(update(linkId.toStdString(), value.toStdString())));
    QCOMPARE(recorded(canvas), calls);
    // The page call must not use up the record: the element with the same link identifier has to
    // change state as well.
    if (shown == "alt")
        QCOMPARE(text(canvas.element("alt", "e20"), "current_state"), QStringLiteral("1"));
}

void LinkFeedbackTest::pageOperationsAreNotWaitedFor()
{
    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    // Slows page operations down, so that one is still running when the message has been handled.
    canvas.pageDelayMs = 50;
    // The sub-page record comes first on purpose: if the runner waited for it, the element update
    // behind it would be held up too.
    TaskUtil::await(canvas.runner->applyWsUpdates(updates(Json::array({
        Json{{"LinkID", "20"}, {"Value", "1"}},
        Json{{"LinkID", "7"}, {"Value", "1"}},
    }))));
    // The message is done while the sub-page is still on its way.
    QCOMPARE(canvas.pendingPageOperations, 1);
    // The sub-page counts as open once its operation has finished, not when it is requested.
    QVERIFY(!canvas.runner->openSubpageIds.contains("sub20"));
    QCOMPARE(text(canvas.element("main", "b7"), "current_state"), QStringLiteral("1"));
    // The canvas notes the call at its start, so showSubpage leads the list although the sub-page
    // is not open yet.
    QCOMPARE(recorded(canvas), (QStringList{"showSubpage:sub20", "rebuild:main:b7", "rebuildScreen", "rebuildScreen"}));
    // Runs the event loop until the delayed operation ends; the check after it depends on that.
    QTRY_COMPARE(canvas.pendingPageOperations, 0);
    QVERIFY(canvas.runner->openSubpageIds.contains("sub20"));
}

void LinkFeedbackTest::pressSendsValue_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("valueAttribute");
    QTest::addColumn<QStringList>("brightness");

    // An element with controller feedback sends its value but stays as it is. It changes when the
    // controller's answer arrives, which does not happen in this test.
    QTest::newRow("controller feedback waits for echo")
        << "f5" << QList<QByteArray>{wireUpdate("5", "1")} << "0" << "<absent>" << QStringList{};
    // With local feedback the same press sends the same message, and the element also takes the
    // new state immediately.
    QTest::newRow("local feedback changes at once")
        << "l5" << QList<QByteArray>{wireUpdate("5", "1")} << "1" << "1" << QStringList{};
    // Link identifier 0 without controller feedback sends nothing, so the press acts on the
    // element alone.
    QTest::newRow("LinkID 0 stays local") << "z0" << QList<QByteArray>{} << "1" << "1" << QStringList{};
    // With controller feedback even link identifier 0 is sent, and the element waits for an answer
    // like any other of its kind.
    QTest::newRow("LinkID 0 with controller feedback")
        << "zf0" << QList<QByteArray>{wireUpdate("0", "1")} << "0" << "<absent>" << QStringList{};
    // The value leaves exactly as the action gives it; locally it is trimmed.
    QTest::newRow("action link_id, value untrimmed")
        << "x9" << QList<QByteArray>{wireUpdate("9", " 1 ")} << "1" << "1" << QStringList{};
    // The action asks for 150 and the hook receives 100. The controller gets no message, and the
    // element itself does not change.
    QTest::newRow("brightness never sent")
        << "bright" << QList<QByteArray>{} << "0" << "<absent>" << QStringList{"100"};
}

void LinkFeedbackTest::pressSendsValue()
{
    QFETCH(QString, element);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QString, state);
    QFETCH(QString, valueAttribute);
    QFETCH(QStringList, brightness);

    Controller controller;
    QVERIFY(controller.listening);
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port());
    link.connect();
    // Opening the connection needs the event loop. A press before this point would find the link
    // closed.
    QTRY_VERIFY(link.isOpen());

    TestCanvas canvas(parse(kProject));
    canvas.runner->controllerLink = &link;
    QStringList hook;
    // The hook writes into a local list by reference, so the runner must not call it after this
    // test function has returned.
    canvas.runner->setBrightnessHook([&hook](const std::string& percent) { hook << QString::fromStdString(percent); });
    canvas.showPage("main");

    Json& button = canvas.element("main", element.toStdString());
    // Runs the element's own action list with the element as its source, as a press would, and
    // returns when the actions are done.
    TaskUtil::await(canvas.runner->runActions(*DocValues::member(button, "action1"), &button, false));

    QCOMPARE(controller.sentBefore(link), sent);
    // No answer was applied in between, so a changed state can come from local feedback alone.
    QCOMPARE(text(button, "current_state"), state);
    QCOMPARE(attribute(button, "Value"), valueAttribute);
    QCOMPARE(hook, brightness);
    if (element == "bright") {
        // Applied inside the player as if the controller had sent it.
        QCOMPARE(canvas.runner->linkIdFeedbackCache().at("30001"), Json({{"LinkID", "30001"}, {"Value", "150"}}));
    }

    // The runner holds a plain pointer to the link, so it is detached before the link is disposed
    // of.
    canvas.runner->controllerLink = nullptr;
    TaskUtil::await(link.dispose());
}

void LinkFeedbackTest::brightnessFromController_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("hook");

    // Values outside 0 to 100 are moved to the nearer end, so 150 becomes 100 and -5 becomes 0.
    QTest::newRow("150 clamped") << "150" << QStringList{"100"};
    QTest::newRow("negative clamped") << "-5" << QStringList{"0"};
    QTest::newRow("trimmed") << " 42 " << QStringList{"42"};
    // A fraction is not rounded or cut to 42; the hook is simply not called.
    QTest::newRow("not an integer") << "42.5" << QStringList{};
    QTest::newRow("text") << "bright" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    // A number too large for 64 bits is treated as unreadable and not clamped to 100, so the hook
    // stays silent.
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << QStringList{};
}

void LinkFeedbackTest::brightnessFromController()
{
    QFETCH(QString, value);
    QFETCH(QStringList, hook);

    TestCanvas canvas(parse(kProject));
    QStringList received;
    canvas.runner->setBrightnessHook([&received](const std::string& percent) {
        received << QString::fromStdString(percent);
    });
    canvas.showPage("main");
    TaskUtil::await(canvas.runner->applyWsUpdates(update("30001", value.toStdString())));
    QCOMPARE(received, hook);
    // The record is cached for each row, including those whose value the hook does not receive.
    QCOMPARE(cacheKeys(*canvas.runner), QStringList{"30001"});
}

void LinkFeedbackTest::fallbackTargetsWalkVisiblePages()
{
    // Nothing registered: the targets are found by walking the document of
    // the visible pages. "t" appears twice on "m" (once as a child) and once
    // on the open sub-page "o".
    TestCanvas canvas(parse(R"({"pages": [
      {"id": "m", "elements": [
        {"id": "t", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"}, "states": {"0": {}, "1": {}},
         "current_state": "0", "children": [{"id": "t", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"},
                       "states": {"0": {}, "1": {}}, "current_state": "0"}]},
        {"id": "plain", "states": {"0": {}}}
      ]},
      {"id": "o", "is_subpage": true, "elements": [
        {"id": "t", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"}, "states": {"0": {}, "1": {}},
         "current_state": "0"}
      ]},
      {"id": "hidden", "elements": [
        {"id": "h", "attributes": {"Type Feedback": "LinkID", "LinkID": "7"}, "states": {"0": {}, "1": {}},
         "current_state": "0"}
      ]}
    ]})"));
    // The visible pages are set directly on the runner. Going through showPage would register the
    // elements and so bypass the walk tested here.
    canvas.runner->currentPageId.emplace("m");
    canvas.runner->openSubpageIds.insert("o");
    TaskUtil::await(canvas.runner->applyWsUpdates(update("7", "1")));

    const Json& pages = canvas.document.at("pages");
    // References into the canvas document, so they show what the runner wrote there. The outer
    // element and its child have the same id on purpose.
    const Json& outer = pages[0]["elements"][0];
    const Json& child = outer["children"][0];
    QCOMPARE(text(outer, "current_state"), QStringLiteral("1"));
    // Same page and id: one target only.
    QCOMPARE(text(child, "current_state"), QStringLiteral("0"));
    QCOMPARE(text(pages[1]["elements"][0], "current_state"), QStringLiteral("1"));
    // The element on the hidden page has the same link identifier, but its page is neither the
    // current one nor an open sub-page, so it is not a target.
    QCOMPARE(text(pages[2]["elements"][0], "current_state"), QStringLiteral("0"));
    // Every walked element is marked with the page it was found on.
    QCOMPARE(text(outer, "_owner_page_id"), QStringLiteral("m"));
    QCOMPARE(text(child, "_owner_page_id"), QStringLiteral("m"));
    QCOMPARE(text(pages[0]["elements"][1], "_owner_page_id"), QStringLiteral("m"));
    QCOMPARE(text(pages[1]["elements"][0], "_owner_page_id"), QStringLiteral("o"));
    // The missing mark shows that the hidden page was not walked at all, not merely that its
    // element was passed over.
    QCOMPARE(text(pages[2]["elements"][0], "_owner_page_id"), QStringLiteral("<absent>"));
    // Two target runs, then the message's own rebuild.
    QCOMPARE(recorded(canvas), (QStringList{"rebuildScreen", "rebuildScreen", "rebuildScreen"}));
}

void LinkFeedbackTest::cacheReplayAfterPageChange()
{
    TestCanvas canvas(parse(kProject));
    int brightnessCalls = 0;
    canvas.runner->setBrightnessHook([&brightnessCalls](const std::string&) { ++brightnessCalls; });
    canvas.showPage("main");

    // Replaying an empty cache makes no call, not even the rebuild of the screen that an accepted
    // message causes.
    TaskUtil::await(canvas.runner->replayCachedLinkIdFeedback());
    QCOMPARE(recorded(canvas), QStringList{});

    // Link identifier 7 comes twice, with 20 and 30001 in between, so the replay has to use its
    // last value, 1, and the cache order its first position.
    TaskUtil::await(canvas.runner->applyWsUpdates(updates(Json::array({
        Json{{"LinkID", "7"}, {"Value", "0"}},
        Json{{"LinkID", "20"}, {"Value", "1"}},
        Json{{"LinkID", "30001"}, {"Value", "50"}},
        Json{{"LinkID", "7"}, {"Value", "1"}},
    }))));
    QCOMPARE(cacheKeys(*canvas.runner), (QStringList{"7", "20", "30001"}));
    // The brightness record ran the hook once; the same count after the replay shows that it was
    // not run again.
    QCOMPARE(brightnessCalls, 1);

    // The canvas loads another page; before the controller answers its
    // request the cached values reach the new page's elements. Pages and
    // brightness are not driven again.
    canvas.showPage("page21");
    // Drops the calls made so far, so that the comparison below sees the replay alone.
    canvas.takeCalls();
    // Loading the page applied nothing from the cache by itself; the change below is therefore the
    // work of the replay.
    QCOMPARE(text(canvas.element("page21", "c7"), "current_state"), QStringLiteral("0"));
    TaskUtil::await(canvas.runner->replayCachedLinkIdFeedback());
    QCOMPARE(text(canvas.element("page21", "c7"), "current_state"), QStringLiteral("1"));
    // The cache also holds 20 with value 1, yet showSubpage is missing here. Replaying it would
    // reopen a sub-page on every page change.
    QCOMPARE(recorded(canvas), (QStringList{"rebuild:page21:c7", "rebuildScreen", "rebuildScreen"}));
    QCOMPARE(brightnessCalls, 1);

    // Disposing of the runner empties the cache, so no old feedback is left to replay.
    canvas.runner->dispose();
    QVERIFY(canvas.runner->linkIdFeedbackCache().empty());
}

namespace {

// Pages for collecting link identifiers. Some identifiers appear twice, one is blank, one belongs
// to an element with local feedback and one sits inside a group. The pages "cyc" and "vs" show
// each other through scrolling elements, one marked by its type and the other by its Type
// attribute. The last entry is not a page and has to be skipped.
const QByteArray kRequestProject = R"({"pages": [
  {"id": "home", "link_id": "p1", "elements": [
    {"id": "a", "attributes": {"Type Feedback": "LinkID", "LinkID": "a"}},
    {"id": "x", "attributes": {"Type Feedback": "Local", "LinkID": "x"}},
    {"id": "g", "type": "group", "children": [
      {"id": "b", "attributes": {"Type Feedback": "LinkID", "LinkID": " b "}}]}
  ]},
  {"id": "vpA", "is_subpage": true, "link_id": "v", "elements": [
    {"id": "c", "attributes": {"Type Feedback": "LinkID", "LinkID": "c"}},
    {"id": "a3", "attributes": {"Type Feedback": "LinkID", "LinkID": "a"}}
  ]},
  {"id": "ov", "is_subpage": true, "elements": [
    {"id": "d", "attributes": {"Type Feedback": "LinkID", "LinkID": "d"}},
    {"id": "e", "attributes": {"Type Feedback": "LinkID", "LinkID": " "}}
  ]},
  {"id": "cyc", "link_id": "c0", "elements": [
    {"id": "k", "attributes": {"Type Feedback": "LinkID", "LinkID": "k1"}},
    {"id": "s", "type": "scrolling", "attributes": {"SubPage Show": " vs "}}
  ]},
  {"id": "vs", "is_subpage": true, "link_id": "c1", "elements": [
    {"id": "k", "attributes": {"Type Feedback": "LinkID", "LinkID": "k1"}},
    {"id": "s2", "attributes": {"Type": "Scrolling", "SubPage Show": "cyc"}},
    {"id": "k2", "attributes": {"Type Feedback": "LinkID", "LinkID": "k2"}}
  ]},
  "not a page"
]})";

} // namespace

void LinkFeedbackTest::collectLinkIds()
{
    TestCanvas canvas(parse(kRequestProject));
    ActionRunner& runner = *canvas.runner;

    // The page, then the sub-pages placed in viewports, then the live
    // elements of every visible page ("d" on the overlay comes last although
    // the overlay precedes the viewport sub-page among the visible pages).
    canvas.showPage("home");
    // Opened before the viewport sub-page is added, so that the order of the result cannot simply
    // come from the order of opening.
    canvas.openSubpage("ov");
    // No scrolling element on "home" refers to this sub-page, so the test enters it and registers
    // its elements by hand.
    runner.viewportSubpageIds.insert("vpA");
    canvas.registerPageElements("vpA");
    // The list leaves out x for its local feedback, the second "a" on vpA as a repeat and the
    // blank identifier on the overlay. The blanks around "b" are trimmed.
    QCOMPARE(texts(runner.collectLinkIdsForRequest("home")), (QStringList{"p1", "a", "b", "v", "c", "d"}));

    // The whole project; viewports are followed where they stand.
    QCOMPARE(texts(runner.collectLinkIdsForPage("project_start")),
             (QStringList{"p1", "a", "b", "v", "c", "d", "c0", "k1", "c1", "k2"}));
    // An unknown page gives an empty list and not an error.
    QCOMPARE(texts(runner.collectLinkIdsForPage("nowhere")), QStringList{});

    // Two viewports showing each other: the walk ends and lists each once.
    QCOMPARE(texts(runner.collectLinkIdsForPage("cyc")), (QStringList{"c0", "k1", "c1", "k2"}));
    // Starting from "vs" gives c1 and k1, then its scrolling element leads to "cyc" and adds c0.
    // There k1 is a repeat and "vs" has been visited, so the walk returns and finishes with k2.
    QCOMPARE(texts(runner.collectLinkIdsForPage("vs")), (QStringList{"c1", "k1", "c0", "k2"}));
    canvas.showPage("cyc");
    // The same pair of pages as a live screen: the result has to equal the one collected from the
    // document for "cyc".
    runner.viewportSubpageIds.insert("vs");
    canvas.registerPageElements("vs");
    QCOMPARE(texts(runner.collectLinkIdsForRequest("cyc")), (QStringList{"c0", "k1", "c1", "k2"}));
}

void LinkFeedbackTest::pageStateRequestsOnTheWire()
{
    Controller controller;
    QVERIFY(controller.listening);
    VedeWebSocket link(QStringLiteral("127.0.0.1"), controller.port());
    link.connect();
    // The requests below need an open connection, and opening it takes turns of the event loop.
    QTRY_VERIFY(link.isOpen());

    TestCanvas canvas(parse(kRequestProject));
    canvas.runner->requestPageStatesForPage("home"); // no link yet: nothing to send
    canvas.runner->controllerLink = &link;
    // Nothing on screen and no such page: the request still goes out, empty.
    canvas.runner->requestPageStatesForPage("nowhere");
    // Shown after the first request, which therefore finds no live elements to add to its list.
    canvas.showPage("home");
    canvas.runner->requestPageStatesForPage("home");
    // Two messages and not three: the request made without a link was dropped, not kept for later.
    // The texts are compared byte for byte, so the order of the keys counts too. No sub-page is
    // open, so "home" lists its own identifiers alone.
    QCOMPARE(controller.sentBefore(link),
             (QList<QByteArray>{
                 R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"nowhere","link_ids":[]})",
                 R"({"protocol":"vede_api_v1","action":"request_page_states","page_id":"home","link_ids":["p1","a","b"]})"}));

    canvas.runner->controllerLink = nullptr;
    TaskUtil::await(link.dispose());
}

void LinkFeedbackTest::badInputNeverCrashes_data()
{
    QTest::addColumn<QByteArray>("message");
    // True when the runner accepts the message despite its odd content, which shows as a closing
    // rebuild of the screen. False when it drops the message without any call.
    QTest::addColumn<bool>("handled");

    QTest::newRow("list") << QByteArray(R"([{"protocol": "vede_api_v1", "LinkID": "7", "Value": "1"}])") << false;
    QTest::newRow("text") << QByteArray(R"("vede_api_v1")") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("number") << QByteArray("7") << false;
    // The protocol has to be the expected text; a number or a list holding that text is refused
    // like a foreign protocol.
    QTest::newRow("protocol a number") << QByteArray(R"({"protocol": 1, "LinkID": "7", "Value": "1"})") << false;
    QTest::newRow("protocol a list") << QByteArray(R"({"protocol": ["vede_api_v1"], "LinkID": "7"})") << false;
    // Link identifiers of other JSON types: an object, a list, null, a boolean, a fraction and a
    // negative zero. None of them may stop the message from being finished.
    QTest::newRow("odd link ids")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": {"a": 1}, "Value": "1"},)"
                      R"( {"LinkID": [7], "Value": "1"}, {"LinkID": null, "Value": "1"}, {"link_id": true, "Value": "1"},)"
                      R"( {"LinkID": 7.5, "Value": "1"}, {"link_id": -0.0, "Value": "1"}]})")
        << true;
    QTest::newRow("odd single-form link id")
        << QByteArray(R"({"protocol": "vede_api_v1", "link_id": {"x": [1]}, "Value": "1"})") << true;
    // All six records go to b7, one after the other, so each odd value meets an element that the
    // previous one has already changed.
    QTest::newRow("odd values")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "7", "Value": {"a": [1, 2]}},)"
                      R"( {"LinkID": "7", "Value": [1]}, {"LinkID": "7", "Value": null}, {"LinkID": "7", "value": true},)"
                      R"( {"LinkID": "7", "Value": 1e308}, {"LinkID": "7", "Value": -0.0}]})")
        << true;
    // These keys include names that an element uses itself, such as action1 and states, with
    // values of the wrong type.
    QTest::newRow("odd further keys")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "7", "State": {"x": 1}, "text": null,)"
                      R"( "id": [1], "": "blank key", "action1": [1], "states": "gone"}]})")
        << true;
    // The first brightness value is one below the smallest signed 64 bit number, and 1e300 is far
    // beyond any integer type.
    QTest::newRow("odd page and brightness values")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "20", "Value": [1]},)"
                      R"( {"LinkID": "21", "value": {}}, {"LinkID": "30001", "Value": "-9223372036854775809"},)"
                      R"( {"LinkID": "30001", "Value": null}, {"LinkID": "30001", "Value": 1e300}]})")
        << true;

    // Builds 1000 lists inside one another. The brackets balance, so the message is valid JSON,
    // and what is tested is how the engine copes with the depth.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i)
        deep += '[';
    for (int i = 0; i < 1000; ++i)
        deep += ']';
    QTest::newRow("deep nesting")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "7", "Value": )" + deep
                      + R"(, "text": )" + deep + "}]}")
        << true;
    // 1 << 20 is 1048576 characters. The same text serves as a value in one row and as a link
    // identifier in the next.
    const QByteArray huge(1 << 20, 'x');
    QTest::newRow("1 MB value")
        << QByteArray(R"({"protocol": "vede_api_v1", "updates": [{"LinkID": "7", "Value": ")" + huge + R"("}]})")
        << true;
    QTest::newRow("1 MB link id")
        << QByteArray(R"({"protocol": "vede_api_v1", "LinkID": ")" + huge + R"(", "Value": "1"})") << true;
}

void LinkFeedbackTest::badInputNeverCrashes()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, handled);

    // The engine logs the odd values it turns into texts; a megabyte per line
    // would drown the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("kro-e.ws.info=false\nkro-e.ws.debug=false"));
    // Filter rules apply to the whole process. The guard resets them even when a failed check
    // leaves the function early, so other tests keep their log lines.
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    TestCanvas canvas(parse(kProject));
    canvas.showPage("main");
    TaskUtil::await(canvas.runner->applyWsUpdates(parse(message)));
    const QStringList made = recorded(canvas);
    // Just the last call is compared, because the number of element runs before it differs from
    // row to row. value() returns an empty text for an empty list, so a missing rebuild fails the
    // comparison instead of reading out of range.
    if (handled)
        QCOMPARE(made.value(made.size() - 1), QStringLiteral("rebuildScreen"));
    else
        QCOMPARE(made, QStringList{});

    // The engine still works afterwards.
    TaskUtil::await(canvas.runner->applyWsUpdates(update("7", "1")));
    // An ordinary update has to select state 1 whatever the odd message left behind in the element
    // or the cache.
    QCOMPARE(text(canvas.element("main", "b7"), "current_state"), QStringLiteral("1"));
}

#endif // Q_MOC_RUN

// The sockets and the canvas of these tests need an event loop but no window system, so a
// QCoreApplication is sufficient.
QTEST_GUILESS_MAIN(LinkFeedbackTest)
#include "link_feedback_test.moc"
