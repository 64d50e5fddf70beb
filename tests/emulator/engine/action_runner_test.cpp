// The action engine: the queue, page actions and the page context, DELAY,
// conditions and their chains, value assignments, the end-of-run refresh,
// failures and disposal while runs wait.

#include <QTest>

#include <QElapsedTimer>

#include "support/json_test_util.h"
#include "support/test_canvas.h"

using JsonTestUtil::parse;

namespace {

// The layout serves the lookups below. The id "t" is on both "main" and "sub", so the page context
// decides which one a target means. "deep" lies two levels of children down, on a page these tests
// do not show. The button has states "0" and "1" and no others, so "5", "7" or "9" names a missing
// state.
const QByteArray kProject = R"({"pages": [
  {"id": "main", "name": "Main", "elements": [
    {"id": "btn", "type": "button", "current_state": "0", "attributes": {"Type Feedback": "Local"},
     "states": {"0": {"text": "off"}, "1": {"text": "on"}}},
    {"id": "t", "states": {"0": {"text": "main-t"}}},
    {"id": "e1", "states": {"0": {}}},
    {"id": "e2", "states": {"0": {}}},
    {"id": "sl", "type": "slider", "current_state": "0", "states": {"0": {}, "1": {}}, "attributes": {"Value": "5"}}
  ]},
  {"id": "sub", "name": "SubPage1", "elements": [{"id": "t", "states": {"0": {"text": "sub-t"}}}]},
  {"id": "a", "name": "A", "elements": []},
  {"id": "b", "name": "B", "elements": []},
  {"id": "c", "name": "C", "elements": []},
  {"id": "hidden", "name": "Hidden", "elements": [
    {"id": "box", "children": [{"id": "inner", "children": [{"id": "deep", "states": {"0": {"text": "x"}}}]}]}
  ]}
]})";

// The task is taken by value so that this coroutine's frame owns it across waits. The two pointers
// are written when the task ends, perhaps long after the call, so what they point to must outlive
// the coroutine.
QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    // A failure is stored instead of escaping, so done is set on both paths and a loop waiting for
    // it ends after an exception too.
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Starts a run; the caller decides whether to wait for it.
struct Run {
    // The order of the members matters. They are initialised as declared, and the driver can
    // finish inside its own initialiser; declared first, its results would be overwritten by the
    // defaults of error and done. The coroutine also keeps the addresses of both, so a Run must
    // stay where it was built.
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> driver;

    // A QCoro task starts at once, so the run goes as far as its first real wait inside this
    // constructor. A run that waits for nothing is done before finish() is called.
    explicit Run(QCoro::Task<> task) : driver(collectVoid(std::move(task), &error, &done)) {}
    void finish()
    {
        // Sleeps until an event arrives instead of spinning. The loop has no time limit of its
        // own, so a run that never ends holds the test here.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Hands the run's failure to the caller, which is how a test sees an exception thrown
        // inside the engine.
        if (error)
            std::rethrow_exception(error);
    }
};

// Runs a list to its end, with source as the element that acts and the target of records that name
// none. With refreshUi false the run leaves out the refresh at its end.
void runNow(TestCanvas& canvas, const QByteArray& actions, Json* source, bool refreshUi = true)
{
    // The parsed list is a temporary that is gone once the Run is built, so a run that waits must
    // keep its own copy of the records.
    Run run(canvas.runner->runActions(parse(actions), source, refreshUi));
    run.finish();
}

std::string text(const Json& element, const std::string& state = "0")
{
    return DocValues::textOr(element["states"][state], "text", "<none>");
}

// As a QStringList, a failed QCOMPARE reports the index and the values that differ.
QStringList toQt(const std::vector<std::string>& calls)
{
    QStringList list;
    for (const auto& call : calls)
        list << QString::fromStdString(call);
    return list;
}

} // namespace

// Slots that need an engine build their own TestCanvas from a freshly parsed project, so changes
// to elements or page history do not pass from one test to the next. takeCalls() returns the calls
// logged so far and empties the log.
class ActionRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void showSubpageMovesThePageContext()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The second record names "t" without a page. It must find the one on "sub", because the
        // SHOW before it moved the context there within the same run.
        runNow(canvas, R"([{"property": "SHOW", "value": "SubPage1"}, {"property": "text", "value": "X", "target": "t"}])",
               &button);
        QCOMPARE(text(canvas.element("sub", "t")), std::string("X"));
        // The source's own page holds a "t" as well, and its text must stay as it was.
        QCOMPARE(text(canvas.element("main", "t")), std::string("main-t"));
        // The id is rebuilt on every visible page that holds it.
        QCOMPARE(toQt(canvas.takeCalls()), (QStringList{"showSubpage:sub", "rebuild:main:t", "rebuild:sub:t", "rebuildScreen"}));
    }

    void showLoadsPagesByTrimmedNameAndPreviousPageWalksBack()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");

        // No history: PREVIOUS_PAGE names no page and nothing happens.
        runNow(canvas, R"([{"property": "SHOW", "value": "PREVIOUS_PAGE"}])", &button);
        // The closing rebuildScreen comes even when the run changed no element.
        QCOMPARE(toQt(canvas.takeCalls()), QStringList{"rebuildScreen"});

        // "  A " matches the page name once trimmed, while "c" in the next run matches a page id.
        runNow(canvas, R"([{"property": "SHOW", "value": "  A "}])", &button);
        runNow(canvas, R"([{"property": "SHOW", "value": "B"}, {"property": "SHOW", "value": "c"}])", &button);
        // Leaving a page pushes it: main to a pushes "main", a to b pushes "a", b to c pushes "b".
        // The current page, "c", is not in the list.
        QCOMPARE(canvas.runner->pageHistory, (std::vector<std::string>{"main", "a", "b"}));
        canvas.takeCalls();

        // Two steps back in one run. The first takes "b" off the history and the second takes "a",
        // leaving "main". The pages load with nopush, since pushing the page being left would make
        // the next step return to it. The leading space in the second value does not hide the
        // keyword.
        runNow(canvas, R"([{"property": "SHOW", "value": "PREVIOUS_PAGE"}, {"property": "SHOW", "value": " PREVIOUS_PAGE"}])",
               &button);
        QCOMPARE(toQt(canvas.takeCalls()), (QStringList{"loadPage:b:nopush", "loadPage:a:nopush", "rebuildScreen"}));
        QCOMPARE(canvas.runner->pageHistory, std::vector<std::string>{"main"});
        QCOMPARE(canvas.runner->currentPageId, std::optional<std::string>("a"));
    }

    void hideAndShowSubpageTakeTheRawValueWhenNoPageMatches()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // "B" is a page name and is passed on as the id "b". " nowhere " matches no page and goes
        // through unchanged, spaces included, and a HIDE without a value passes an empty id.
        runNow(canvas, R"([{"property": "SHOW_SUBPAGE", "value": "B"}, {"property": "HIDE", "value": " nowhere "},
                           {"property": "HIDE_SUBPAGE", "value": "SubPage1"}, {"property": "HIDE"}])",
               &button);
        QCOMPARE(toQt(canvas.takeCalls()),
                 (QStringList{"showSubpage:b", "hideSubpage: nowhere ", "hideSubpage:sub", "hideSubpage:", "rebuildScreen"}));
    }

    // Only the last row waits. A real number such as 250.5 is not rounded to a whole delay but
    // ignored, while text that holds a whole number counts after trimming.
    void delay_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("waits");
        QTest::newRow("zero") << QByteArray(R"({"property": "DELAY", "value": 0})") << false;
        QTest::newRow("negative") << QByteArray(R"({"property": "DELAY", "value": "-5"})") << false;
        QTest::newRow("text") << QByteArray(R"({"property": "DELAY", "value": "abc"})") << false;
        QTest::newRow("real") << QByteArray(R"({"property": "DELAY", "value": 250.5})") << false;
        QTest::newRow("absent") << QByteArray(R"({"property": "DELAY"})") << false;
        QTest::newRow("250") << QByteArray(R"({"property": "DELAY", "value": " 250 "})") << true;
    }

    void delay()
    {
        QFETCH(QByteArray, action);
        QFETCH(bool, waits);
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        QElapsedTimer clock;
        clock.start();
        Run run(canvas.runner->runActions(parse("[" + action + R"(, {"property": "text", "value": "after"}])"), &button));
        // Checked before any event is processed: a DELAY that does not wait must not give up
        // control even once, so the record after it has already run.
        QCOMPARE(run.done, !waits);
        QCOMPARE(text(button), std::string(waits ? "off" : "after"));
        run.finish();
        // One millisecond of slack, because elapsed() counts whole milliseconds and need not round
        // as the timer does.
        if (waits)
            QVERIFY2(clock.elapsed() >= 249, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(text(button), std::string("after"));
    }

    void conditionChains_data()
    {
        QTest::addColumn<QByteArray>("actions");
        QTest::addColumn<QString>("expected");
        // Builds one branch that tests the button's State, which is "0", and whose child writes
        // mark as the button's text. A null type leaves cond_type out. The last write wins, so the
        // final text tells which branch ran last.
        const auto branch = [](const char* type, const char* value, const char* mark) {
            Json record = {{"type", "CONDITION"}};
            if (type)
                record["cond_type"] = type;
            record["cond_property"] = "State";
            record["cond_value"] = value;
            record["children"] = Json::array({Json{{"property", "text"}, {"value", mark}}});
            return QByteArray::fromStdString(record.dump());
        };
        // "0" against "5" fails, then "0" against "0" holds. Had the else run as well, the text
        // would end as "else".
        QTest::newRow("else-if taken") << "[" + branch("if", "5", "if") + "," + branch("else if", "0", "elif") + ","
                                              + branch("else", "", "else") + "]"
                                       << "elif";
        // The first record has no cond_type and is treated as an "if". The else-if would match
        // too, so "if" remains only when the rest of the chain is skipped.
        QTest::newRow("if taken") << "[" + branch(nullptr, "0", "if") + "," + branch("else if", "0", "elif") + ","
                                         + branch("else", "", "else") + "]"
                                  << "if";
        QTest::newRow("else taken") << "[" + branch("if", "5", "if") + "," + branch("else if", "6", "elif") + ","
                                           + branch("else", "", "else") + "]"
                                    << "else";
        // Both conditions hold. The second "if" starts a chain of its own, so it runs and
        // overwrites the first text.
        QTest::newRow("new if ends the chain") << "[" + branch("if", "0", "if") + "," + branch("if", "0", "if2") + "]"
                                               << "if2";
        // The value matches, yet the unknown type does not count as a taken branch, so the else
        // runs. Its text would cover anything the first record wrote.
        QTest::newRow("odd cond type does not skip else")
            << "[" + branch("when", "0", "odd") + "," + branch("else", "", "else") + "]" << "else";
        // If children were put behind the remaining records, the text would end as "child".
        QTest::newRow("children before later records")
            << "[" + branch("if", "0", "child") + R"(, {"property": "text", "value": "after"}])" << "after";
    }

    void conditionChains()
    {
        QFETCH(QByteArray, actions);
        QFETCH(QString, expected);
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        runNow(canvas, actions, &button);
        QCOMPARE(QString::fromStdString(text(button)), expected);
    }

    void nestedChainsAndTheOuterElse()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The outer else is removed before the children run, so the inner
        // else-branch is the one that runs after the inner if fails.
        runNow(canvas, R"([
          {"type": "CONDITION", "cond_property": "State", "cond_value": "0", "children": [
            {"type": "CONDITION", "cond_property": "State", "cond_value": "9", "children": [{"property": "text", "value": "inner-if"}]},
            {"type": "CONDITION", "cond_type": "else", "children": [{"property": "text", "value": "inner-else", "target": "e1"}]}
          ]},
          {"type": "CONDITION", "cond_type": "else", "children": [{"property": "text", "value": "outer-else"}]}
        ])",
               &button);
        QCOMPARE(text(button), std::string("off"));
        QCOMPARE(text(canvas.element("main", "e1")), std::string("inner-else"));
    }

    void conditionsReadTheSource()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // Stored as a number, while the condition below gives its value as the text "2000".
        DocValues::setMember(button["attributes"], "Time", 2500);
        // The second condition reads the text that the first one's child has just written, so it
        // holds only if that child ran before it. It has no operator and is compared for equality.
        runNow(canvas, R"([{"type": "CONDITION", "cond_property": "Time", "operator": ">", "cond_value": "2000",
                            "children": [{"property": "text", "value": "long"}]},
                           {"type": "CONDITION", "cond_property": "text", "cond_value": "long",
                            "children": [{"property": "text", "value": "style read", "target": "e1"}]}])",
               &button);
        QCOMPARE(text(button), std::string("long"));
        QCOMPARE(text(canvas.element("main", "e1")), std::string("style read"));
    }

    // A condition reads its property's value like every other reader: "px"
    // goes in one pass, so "1ppxx0" is "1px0", no number, and compares as text.
    void conditionsReadPxOnce_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("condValue");
        QTest::addColumn<bool>("taken");
        QTest::newRow("px number") << "5px" << "==" << "5" << true;
        // Taking "px" out repeatedly would turn "1ppxx0" into "10", and this row would be true.
        QTest::newRow("doubled px is no number") << "1ppxx0" << "==" << "10" << false;
        QTest::newRow("doubled px differs from the number") << "1ppxx0" << "!=" << "10" << true;
        // As numbers 10 < 2 is false; as text "1px0" sorts before "2" because its first character
        // is smaller.
        QTest::newRow("doubled px orders as text") << "1ppxx0" << "<" << "2" << true;
        QTest::newRow("doubled px in the condition's value") << "10" << "==" << "1ppxx0" << false;
        QTest::newRow("doubled px equals its own text") << "1ppxx0" << "==" << "1ppxx0" << true;
    }

    void conditionsReadPxOnce()
    {
        QFETCH(QString, level);
        QFETCH(QString, op);
        QFETCH(QString, condValue);
        QFETCH(bool, taken);
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The value takes the whole road through the attribute and a condition record, unlike
        // compare(), which hands both sides straight to _compare.
        DocValues::setMember(button["attributes"], "Level", level.toStdString());
        const Json record = {{"type", "CONDITION"},
                             {"cond_property", "Level"},
                             {"operator", op.toStdString()},
                             {"cond_value", condValue.toStdString()},
                             {"children", Json::array({Json{{"property", "text"}, {"value", "taken"}}})}};
        runNow(canvas, QByteArray::fromStdString(Json::array({record}).dump()), &button);
        QCOMPARE(text(button), std::string(taken ? "taken" : "off"));
    }

    void compare_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("result");
        QTest::newRow("px number") << "5px" << "==" << "5" << true;
        QTest::newRow("numeric greater") << "10" << ">" << "9" << true;
        // As text "10" sorts before "9", so a text comparison would make this true.
        QTest::newRow("numeric not text") << "10" << "<" << "9" << false;
        QTest::newRow("real equals int") << "2.0" << "==" << "2" << true;
        QTest::newRow("text greater") << "b" << ">" << "a" << true;
        // Between texts ">=" and "<=" are false whatever the values, even when both sides are
        // equal.
        QTest::newRow("text >= never") << "abc" << ">=" << "abc" << false;
        QTest::newRow("text <= never") << "abc" << "<=" << "abd" << false;
        // Spaces count between texts but not around numbers, as the next row shows.
        QTest::newRow("text untrimmed") << "a " << "==" << "a" << false;
        QTest::newRow("numbers trimmed") << " 3 " << "==" << "3" << true;
        // As text the two sides would be equal. They are read as numbers, where NaN differs from
        // itself.
        QTest::newRow("NaN unequal") << "NaN" << "!=" << "NaN" << true;
        QTest::newRow("NaN not equal") << "NaN" << "==" << "NaN" << false;
        // Both sides are the number 1, but an operator the engine does not know gives false.
        QTest::newRow("unknown operator numeric falls to text") << "1" << "=~" << "1" << false;
        QTest::newRow("empty equals empty") << "" << "==" << "" << true;
        // The left character takes three bytes in UTF-8 and the right one four, so by bytes the
        // left sorts first. In UTF-16 the right one starts with a surrogate, which is below the
        // left one's single unit, so the left is greater.
        QTest::newRow("utf16 order") << QString::fromUtf8("\xef\xbc\xa1") << ">" << QString::fromUtf8("\xf0\x9f\x98\x80")
                                     << true;
    }

    void compare()
    {
        QFETCH(QString, left);
        QFETCH(QString, op);
        QFETCH(QString, right);
        QFETCH(bool, result);
        // The operator is the last argument, although the rows list it between the two values.
        QCOMPARE(ActionRunner::_compare(left.toStdString(), right.toStdString(), op.toStdString()), result);
    }

    void valueAssignments()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        Json& slider = canvas.element("main", "sl");

        // Absent value: skipped; empty value: stored.
        runNow(canvas, R"([{"property": "text"}, {"property": "text", "value": "", "target": "e1"}])", &button);
        QCOMPARE(text(button), std::string("off"));
        QCOMPARE(text(canvas.element("main", "e1")), std::string(""));

        // "State" on a button also sets the attribute "Value"; on a slider
        // only the state changes. A state that does not exist is still set.
        runNow(canvas, R"([{"property": "State", "value": 1}, {"property": "State", "value": "7", "target": "sl"}])", &button);
        // The number 1 from the record is stored as the text "1", the form in which states are
        // keyed.
        QCOMPARE(button["current_state"], Json("1"));
        QCOMPARE(button["attributes"]["Value"], Json("1"));
        QCOMPARE(slider["current_state"], Json("7"));
        QCOMPARE(slider["attributes"]["Value"], Json("5"));

        // A style key goes to the current state's style; the number reads as text.
        runNow(canvas, R"([{"property": "color", "value": 500}, {"property": "color", "value": 2.50, "target": "e2"}])",
               &button);
        // The run before this one moved the button to state "1", so its colour lands there, while
        // "e2" is still in state "0".
        QCOMPARE(button["states"]["1"]["color"], Json("500"));
        QCOMPARE(canvas.element("main", "e2")["states"]["0"]["color"], Json("2.5"));

        // An element without states takes nothing but is still refreshed.
        canvas.takeCalls();
        runNow(canvas, R"([{"property": "color", "value": "red", "target": "deep"}])", &button);
        QCOMPARE(canvas.element("hidden", "deep")["states"]["0"]["color"], Json("red"));
    }

    void localValueSelectsAStateOrOnlySetsTheAttribute()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The property name is matched without regard to the case of its first letter, and " 1 "
        // is trimmed before the state is looked up.
        runNow(canvas, R"([{"property": "value", "value": " 1 "}])", &button);
        QCOMPARE(button["current_state"], Json("1"));
        QCOMPARE(button["attributes"]["Value"], Json("1"));
        canvas.takeCalls();
        // No state "9": only the attribute changes and nothing is rebuilt.
        runNow(canvas, R"([{"property": "Value", "value": "9"}])", &button);
        // Unlike "State", which sets a missing state all the same, "Value" changes the state only
        // when the element has it.
        QCOMPARE(button["current_state"], Json("1"));
        QCOMPARE(button["attributes"]["Value"], Json("9"));
        QCOMPARE(toQt(canvas.takeCalls()), QStringList{"rebuildScreen"});
    }

    void refreshFollowsTheChangeOrder()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        canvas.openSubpage("sub");
        Json& button = canvas.element("main", "btn");
        canvas.takeCalls();
        // "e2" changes twice but is rebuilt once, in the place of its first change, so it comes
        // before "e1".
        runNow(canvas, R"([{"property": "text", "value": "1", "target": "e2"}, {"property": "text", "value": "2", "target": "e1"},
                           {"property": "text", "value": "3", "target": "e2"}])",
               &button);
        QCOMPARE(toQt(canvas.takeCalls()), (QStringList{"rebuild:main:e2", "rebuild:main:e1", "rebuildScreen"}));

        // Without the refresh not even rebuildScreen is logged.
        runNow(canvas, R"([{"property": "text", "value": "1", "target": "e2"}])", &button, false);
        QVERIFY(canvas.takeCalls().empty());

        // Nothing visible: the registry's first entry is rebuilt.
        canvas.runner->currentPageId.reset();
        // The current page and the open sub-pages both count as visible, so both are emptied.
        canvas.runner->openSubpageIds.clear();
        runNow(canvas, R"([{"property": "text", "value": "1", "target": "e2"}])", &button);
        QCOMPARE(toQt(canvas.takeCalls()), (QStringList{"rebuild:main:e2", "rebuildScreen"}));
    }

    void marksOfTheDocumentList()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The first record is already marked as fired, so the run must pass over it and leave the
        // text at "off".
        DocValues::setMember(button, "action1", parse(R"([{"property": "text", "value": "pressed", "_fired_this_press": true},
            {"type": "CONDITION", "cond_property": "State", "cond_value": "0", "children": [{"property": "color", "value": "red"}]}])"));
        Run first(canvas.runner->runActions(button["action1"], &button));
        first.finish();
        QCOMPARE(text(button), std::string("off"));
        // The run marked its copies only.
        QCOMPARE(button["action1"][1].contains("_fired_this_press"), false);

        // Works in place and goes down into children. Marks are written as false rather than
        // removed: a condition gets the bypassed mark, a property record the fired one.
        ActionRunner::clearActionFlags(button["action1"]);
        QCOMPARE(button["action1"][1]["_bypassed_this_press"], Json(false));
        QCOMPARE(button["action1"][1]["children"][0]["_fired_this_press"], Json(false));
        // With its mark cleared, the first record runs this time.
        Run second(canvas.runner->runActions(button["action1"], &button));
        second.finish();
        QCOMPARE(text(button), std::string("pressed"));
    }

    void targetsOutsideTheVisiblePagesAreFound()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // The search goes down through children and beyond the shown page. An unknown target
        // raises nothing, since finish() would rethrow it.
        runNow(canvas, R"([{"property": "text", "value": "found", "target": "deep"},
                           {"property": "text", "value": "lost", "target": "nobody"}])",
               &button);
        QCOMPARE(text(canvas.element("hidden", "deep")), std::string("found"));
    }

    void localFeedbackState()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        Run press(canvas.runner->applyLocalFeedbackState(&button, "1"));
        press.finish();
        QCOMPARE(button["current_state"], Json("1"));
        // The button has no state "5", so the call ends normally and the state from the press
        // stays.
        Run missing(canvas.runner->applyLocalFeedbackState(&button, "5"));
        missing.finish();
        QCOMPARE(button["current_state"], Json("1"));

        // An element without attributes counts as local; "LinkID" and "None" turn local feedback
        // off.
        QVERIFY(ActionRunner::usesLocalPressReleaseFeedback(parse("{}")));
        QVERIFY(ActionRunner::usesLocalPressReleaseFeedback(parse(R"({"attributes": {"Type Feedback": "Local"}})")));
        QVERIFY(!ActionRunner::usesLocalPressReleaseFeedback(parse(R"({"attributes": {"Type Feedback": "LinkID"}})")));
        QVERIFY(!ActionRunner::usesLocalPressReleaseFeedback(parse(R"({"attributes": {"Type Feedback": "None"}})")));
    }

    void aFailingPageOperationEndsTheRun()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        canvas.failNextPageOperation = true;
        // Empties the log, so that the check at the end sees the calls of this run alone.
        canvas.takeCalls();
        Run run(canvas.runner->runActions(
            parse(R"([{"property": "text", "value": "x", "target": "e1"}, {"property": "SHOW", "value": "A"},
                      {"property": "text", "value": "never"}])"),
            &button));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run.finish());
        QCOMPARE(text(button), std::string("off"));
        // The load was logged before it failed. Nothing follows it: the exception also skips the
        // closing refresh, so the change to "e1" brings no rebuild.
        QCOMPARE(toQt(canvas.takeCalls()), QStringList{"loadPage:a"});
    }

    void runsInterleaveAtTheirWaits()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // Stops at its DELAY inside the constructor, which lets the second run start and finish
        // while this one waits.
        Run press(canvas.runner->runActions(
            parse(R"([{"property": "DELAY", "value": 50}, {"property": "text", "value": "press"}])"), &button));
        Run release(canvas.runner->runActions(parse(R"([{"property": "text", "value": "release"}])"), &button));
        QVERIFY(release.done);
        QCOMPARE(text(button), std::string("release"));
        press.finish();
        // The waiting run writes last, so its text replaces the one from the run that started
        // after it.
        QCOMPARE(text(button), std::string("press"));
    }

    void disposeEndsWaitingRuns_data()
    {
        QTest::addColumn<QByteArray>("wait");
        // A minute, far longer than the test should take: the run has to be ended by the disposal,
        // not by its timer.
        QTest::newRow("delay") << QByteArray(R"({"property": "DELAY", "value": 60000})");
        QTest::newRow("page load") << QByteArray(R"({"property": "SHOW", "value": "A"})");
        QTest::newRow("sub-page") << QByteArray(R"({"property": "SHOW_SUBPAGE", "value": "sub"})");
    }

    void disposeEndsWaitingRuns()
    {
        QFETCH(QByteArray, wait);
        // Held by pointer so that the test can destroy the canvas while the run is still alive.
        auto canvas = std::make_unique<TestCanvas>(parse(kProject));
        // Keeps the page operations pending for 100 ms, so the two page rows are still waiting
        // when the canvas goes.
        canvas->pageDelayMs = 100;
        canvas->showPage("main");
        Json& button = canvas->element("main", "btn");
        Run run(canvas->runner->runActions(parse("[" + wait + R"(, {"property": "text", "value": "late"}])"), &button));
        // Without a run that is really waiting, the disposal below would prove nothing.
        QVERIFY(!run.done);
        // The engine, the registry and the document all go away while the
        // run waits; the run must end without touching any of them.
        canvas.reset();
        // The button reference dangles from here on, so only the Run may be looked at. It must
        // also end without an exception, which finish() would rethrow.
        run.finish();
        QVERIFY(run.done);
        // Let a page operation that was still waiting end as well.
        QTest::qWait(150);
    }

    void badInputIsSkipped()
    {
        TestCanvas canvas(parse(kProject));
        canvas.showPage("main");
        Json& button = canvas.element("main", "btn");
        // Records that are no objects, and fields of the wrong type, must neither throw nor stop
        // the queue; the last record shows that the run got through them all. "1e400" is no usable
        // delay, and the long target number is above the signed 64-bit range.
        runNow(canvas, R"([1, "text", null, [], {"type": "CONDITION", "operator": {"x": 1}, "cond_value": [1],
                           "children": "none"},
                           {"type": 5, "property": ["a"], "value": {"b": 2}},
                           {"property": "SHOW", "value": {"page": 1}}, {"property": "DELAY", "value": "1e400"},
                           {"property": "State", "value": null, "target": 12345678901234567890},
                           {"property": "text", "value": "ok", "unknown": true}])",
               &button);
        QCOMPARE(text(button), std::string("ok"));

        // An object in place of a list ends the run at once, without a wait.
        Run notAList(canvas.runner->runActions(parse(R"({"property": "text"})"), &button));
        QVERIFY(notAList.done);

        // Children nested as deep as a project may nest them (about 24,000
        // levels of JSON), run from where they stand.
        Json actions = Json::array();
        // Points at the innermost list. setMember returns the new children, so the loop walks down
        // without recursion. Each turn adds an object and an array, and 12000 turns give 24,000
        // levels. The pointer stays good because nothing is added to an outer list afterwards.
        Json* level = &actions;
        for (int i = 0; i < 12000; ++i) {
            level->push_back(parse(R"({"type": "CONDITION", "cond_property": "State", "cond_value": "0"})"));
            level = &DocValues::setMember(level->back(), "children", Json::array());
        }
        level->push_back(parse(R"({"property": "text", "value": "deep"})"));
        Run deep(canvas.runner->runActions(actions, &button));
        deep.finish();
        QCOMPARE(text(button), std::string("deep"));
        // Clearing the marks has to cope with the same depth as the run did.
        ActionRunner::clearActionFlags(actions);
        // Releasing the deep list must not overflow the stack either.
        actions = Json();
    }
};

// Needs no GUI, but the core application it creates provides the event loop on which finish() and
// the delays depend.
QTEST_GUILESS_MAIN(ActionRunnerTest)
#include "action_runner_test.moc"
