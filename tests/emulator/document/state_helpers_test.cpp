// State readers and the load-time state passes: first style state, pixel
// values, legacy state numbering and the local-feedback reset.

#include <QTest>

#include <limits>

#include "support/json_test_util.h"

#include "emulator/document/state_helpers.h"

using JsonTestUtil::parse;

namespace {

// The dump writes members in the order the map holds them, so comparing two dumps also checks key
// order, which rows such as "map order kept" depend on. It also tells the number 0 from the text
// "0".
QByteArray dumped(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// A page whose only element holds a chain of `depth` elements through
// "children"; every element is a local-feedback button in state "1". Built
// from the inside out so that nothing recurses.
Json deepPage(int depth)
{
    // Starts as null, and that null marks the innermost level: the first pass finds nothing to
    // nest, so that element gets no "children" member at all.
    Json element;
    // Counting down gives the outermost element id "0" and the innermost id depth - 1. For a depth
    // of 3 the passes create "2", then "1" around it, then "0" around both.
    for (int level = depth - 1; level >= 0; --level) {
        Json parent = Json::object();
        parent["id"] = std::to_string(level);
        parent["states"] = Json::parse(R"({"0": {}, "1": {}})");
        parent["current_state"] = "1";
        if (!element.is_null()) {
            Json children = Json::array();
            // Moving hands over the chain built so far. A copy would duplicate that whole chain
            // again at every level.
            children.push_back(std::move(element));
            parent["children"] = std::move(children);
        }
        element = std::move(parent);
    }
    Json elements = Json::array();
    elements.push_back(std::move(element));
    Json page = Json::object();
    page["elements"] = std::move(elements);
    return page;
}

} // namespace

// The class has no fields and each test builds its own Json, so no test depends on another having
// run before it.
class StateHelpersTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and the slot without
    // the suffix then runs once per row. Renaming one of a pair means renaming the other.
    void firstStyleStateKey_data();
    void firstStyleStateKey();
    void parsePx_data();
    void parsePx();
    void migrateLegacyStates_data();
    void migrateLegacyStates();
    void migrateKeepsTheStateObjects();
    void resetLocalFeedbackStartupState_data();
    void resetLocalFeedbackStartupState();
    void resetReachesNestedElementsOfEveryPage();
    void resetWalksTenThousandLevelsDeep();
    void zIndex_data();
    void zIndex();
    void styleFontLogicalPx_data();
    void styleFontLogicalPx();
    void setTextInAllStates_data();
    void setTextInAllStates();
    void wsValueLooksNumeric_data();
    void wsValueLooksNumeric();
    void sliderTrackSplitStateKeys_data();
    void sliderTrackSplitStateKeys();
    void sliderDelayFbMs_data();
    void sliderDelayFbMs();
};

// The rows fix an order of choice: "0" if present, else the key with the lowest integer value,
// else the first key in map order. An empty map or a value that is not a map gives "0", so a
// caller can get a key that does not exist in its states.
void StateHelpersTest::firstStyleStateKey_data()
{
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty") << QByteArray("{}") << "0";
    QTest::newRow("has 0 among others") << QByteArray(R"({"5": 1, "x": 1, "0": 1})") << "0";
    // Compared as text, "10" would sort before "2"; compared as integers, 2 is lower than 10 and
    // wins.
    QTest::newRow("smallest by value, not by text") << QByteArray(R"({"2": 1, "10": 1, "x": 1})") << "2";
    QTest::newRow("no numeric key: first in order") << QByteArray(R"({"y": 1, "x": 1})") << "y";
    QTest::newRow("negative numbers count") << QByteArray(R"({"x": 1, "3": 1, "-1": 1})") << "-1";
    // "01" and "1" both read as 1, so map order decides between them. The key comes back as it is
    // spelled in the map, not rewritten as "1", so it can still be used to look up the state.
    QTest::newRow("same value: first in order") << QByteArray(R"({"a": 1, "01": 1, "1": 1})") << "01";
    QTest::newRow("key with blanks reads as integer") << QByteArray(R"({"5": 1, " 4": 1})") << " 4";
    QTest::newRow("real key is not numeric") << QByteArray(R"({"1.5": 1, "9": 1})") << "9";
    QTest::newRow("All States only") << QByteArray(R"({"All States": 1})") << "All States";
    QTest::newRow("not a map") << QByteArray(R"(["3"])") << "0";
    QTest::newRow("null") << QByteArray("null") << "0";
}

void StateHelpersTest::firstStyleStateKey()
{
    QFETCH(QByteArray, states);
    QFETCH(QString, key);
    QCOMPARE(QString::fromStdString(StateHelpers::firstStyleStateKey(parse(states))), key);
}

// Where a row expects the fallback, that fallback is never 0, so an implementation that returned 0
// for unreadable input would fail here.
void StateHelpersTest::parsePx_data()
{
    QTest::addColumn<QByteArray>("value"); // JSON; empty means absent
    QTest::addColumn<double>("fallback");
    QTest::addColumn<double>("expected");

    QTest::newRow("text with px") << QByteArray(R"("12px")") << 0.0 << 12.0;
    QTest::newRow("number") << QByteArray("12") << 0.0 << 12.0;
    QTest::newRow("real number") << QByteArray("2.5") << 0.0 << 2.5;
    QTest::newRow("absent") << QByteArray() << 100.0 << 100.0;
    QTest::newRow("unreadable") << QByteArray(R"("auto")") << 20.0 << 20.0;
    QTest::newRow("blanks around") << QByteArray(R"(" 1.5 px ")") << 0.0 << 1.5;
    // Removing the px joins what stood on either side of it: "1px0" becomes "10" and reads as 10.
    QTest::newRow("px anywhere") << QByteArray(R"("1px0")") << 0.0 << 10.0;
    QTest::newRow("every px removed") << QByteArray(R"("10pxpx")") << 0.0 << 10.0;
    // Taking the inner px out of "1ppxx" leaves "1px". That new px is not removed in turn, the
    // rest is no number, and the fallback 7 is returned.
    QTest::newRow("one pass only") << QByteArray(R"("1ppxx")") << 7.0 << 7.0;
    // Case matters here, unlike in styleFontLogicalPx, where "18PX" reads as 18. The two readers
    // are not interchangeable.
    QTest::newRow("upper-case PX stays") << QByteArray(R"("12PX")") << 7.0 << 7.0;
    QTest::newRow("negative") << QByteArray(R"("-3px")") << 0.0 << -3.0;
    QTest::newRow("exponent") << QByteArray(R"("1e2px")") << 0.0 << 100.0;
    QTest::newRow("null") << QByteArray("null") << 5.0 << 5.0;
    QTest::newRow("boolean") << QByteArray("true") << 5.0 << 5.0;
    QTest::newRow("empty text") << QByteArray(R"("")") << 5.0 << 5.0;
    QTest::newRow("px only") << QByteArray(R"("px")") << 5.0 << 5.0;
}

void StateHelpersTest::parsePx()
{
    QFETCH(QByteArray, value);
    QFETCH(double, fallback);
    QFETCH(double, expected);

    // Empty text is not a JSON document, so the absent case passes a null pointer and returns
    // before the parse below. A JSON null is a different case with its own row.
    if (value.isEmpty()) {
        QCOMPARE(StateHelpers::parsePx(nullptr, fallback), expected);
        return;
    }
    const Json json = parse(value);
    QCOMPARE(StateHelpers::parsePx(&json, fallback), expected);
}

// Renumbering applies only when the integer keys are exactly 1 to n, each value once. Then every
// such key and the current state drop by one, with the current state held at 0 or above. In the
// other cases both come back unchanged.
void StateHelpersTest::migrateLegacyStates_data()
{
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QByteArray>("expectedStates");
    QTest::addColumn<QString>("expectedCurrent");

    QTest::newRow("1..3 moves down") << QByteArray(R"({"1":{"a":1},"2":{"a":2},"3":{"a":3}})") << "2"
                                     << QByteArray(R"({"0":{"a":1},"1":{"a":2},"2":{"a":3}})") << "1";
    QTest::newRow("gap stays") << QByteArray(R"({"1":{},"3":{}})") << "3" << QByteArray(R"({"1":{},"3":{}})") << "3";
    QTest::newRow("already from 0") << QByteArray(R"({"0":{},"1":{}})") << "1" << QByteArray(R"({"0":{},"1":{}})")
                                    << "1";
    QTest::newRow("empty") << QByteArray("{}") << "4" << QByteArray("{}") << "4";
    QTest::newRow("not starting at 1") << QByteArray(R"({"2":{},"3":{}})") << "2" << QByteArray(R"({"2":{},"3":{}})")
                                       << "2";
    QTest::newRow("no numeric keys") << QByteArray(R"({"x":{},"y":{}})") << "x" << QByteArray(R"({"x":{},"y":{}})")
                                     << "x";
    // Both keys read as 1. Moving them down would put two states on "0" and lose one, so the map
    // is left alone.
    QTest::newRow("same number twice stays") << QByteArray(R"({"1":{},"01":{}})") << "1"
                                             << QByteArray(R"({"1":{},"01":{}})") << "1";
    // The distinct values here are 1 and 2, which look like a complete run, yet there are three
    // keys. A check on distinct values alone would let this through and merge "1" and "01" on "0".
    QTest::newRow("same number twice with 2 stays") << QByteArray(R"({"1":{},"2":{},"01":{}})") << "1"
                                                    << QByteArray(R"({"1":{},"2":{},"01":{}})") << "1";
    // Keys that are not integers neither block the move nor change position, so "All States" stays
    // first and "x" stays between the two renumbered states.
    QTest::newRow("other keys kept in place") << QByteArray(R"({"All States":{"c":0},"1":{},"x":5,"2":{}})") << "1"
                                              << QByteArray(R"({"All States":{"c":0},"0":{},"x":5,"1":{}})") << "0";
    QTest::newRow("map order kept") << QByteArray(R"({"2":"b","1":"a"})") << "2" << QByteArray(R"({"1":"b","0":"a"})")
                                    << "1";
    // The keys read as 1, 2 and 3 and are written back in plain form, so the sign, the blank and
    // the leading zero disappear along with the shift.
    QTest::newRow("keys written as integers") << QByteArray(R"({"+1":{}," 2":{},"03":{}})") << "3"
                                              << QByteArray(R"({"0":{},"1":{},"2":{}})") << "2";
    QTest::newRow("current 0 stays 0") << QByteArray(R"({"1":{},"2":{}})") << "0" << QByteArray(R"({"0":{},"1":{}})")
                                       << "0";
    QTest::newRow("negative current becomes 0") << QByteArray(R"({"1":{}})") << "-5" << QByteArray(R"({"0":{}})")
                                                << "0";
    // This is the lowest 64-bit integer. Subtracting one before limiting the result to 0 would
    // overflow, so the limit has to be applied without that subtraction.
    QTest::newRow("lowest current becomes 0") << QByteArray(R"({"1":{}})") << "-9223372036854775808"
                                              << QByteArray(R"({"0":{}})") << "0";
    QTest::newRow("current read as integer") << QByteArray(R"({"1":{},"2":{}})") << " 02 "
                                             << QByteArray(R"({"0":{},"1":{}})") << "1";
    // The current state is shifted without checking that it names a state: 9 becomes 8 although
    // only "0" and "1" exist.
    QTest::newRow("current beyond the states") << QByteArray(R"({"1":{},"2":{}})") << "9"
                                               << QByteArray(R"({"0":{},"1":{}})") << "8";
    QTest::newRow("textual current kept") << QByteArray(R"({"1":{},"2":{}})") << "pressed"
                                          << QByteArray(R"({"0":{},"1":{}})") << "pressed";
    // "2.0" is not an integer in text form, so it is treated like a word and kept, even though the
    // states around it were renumbered.
    QTest::newRow("real current kept") << QByteArray(R"({"1":{},"2":{}})") << "2.0"
                                       << QByteArray(R"({"0":{},"1":{}})") << "2.0";
}

void StateHelpersTest::migrateLegacyStates()
{
    QFETCH(QByteArray, states);
    QFETCH(QString, current);
    QFETCH(QByteArray, expectedStates);
    QFETCH(QString, expectedCurrent);

    const auto [key, migrated] = StateHelpers::migrateLegacyStates(parse(states), current.toStdString());
    QCOMPARE(QString::fromStdString(key), expectedCurrent);
    QCOMPARE(dumped(migrated), dumped(parse(expectedStates)));
}

// The value of "2" is text and that of "3" is null, so the move may not assume that a state is a
// map.
void StateHelpersTest::migrateKeepsTheStateObjects()
{
    // The values move across whole, whatever they hold.
    const Json states = parse(R"({"1": {"text": "a", "deep": {"list": [1, 2.5, null]}}, "2": "odd", "3": null})");
    const auto [key, migrated] = StateHelpers::migrateLegacyStates(states, "3");
    QCOMPARE(key, std::string("2"));
    QCOMPARE(migrated["0"], states["1"]);
    QCOMPARE(migrated["1"], states["2"]);
    QCOMPARE(migrated["2"], states["3"]);
}

// An element is reset when it has a state "0" and its feedback is Local, which is also the
// default. The reset sets current_state to the text "0" and, except for sliders, the attribute
// "Value" as well. Since dumps are compared, the expected texts also fix where new members are
// added.
void StateHelpersTest::resetLocalFeedbackStartupState_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("local button without Type Feedback")
        << QByteArray(R"({"type":"button","states":{"0":{},"1":{}},"current_state":"1","attributes":{"Value":"1"}})")
        << QByteArray(R"({"type":"button","states":{"0":{},"1":{}},"current_state":"0","attributes":{"Value":"0"}})");
    QTest::newRow("explicit Local")
        << QByteArray(R"({"states":{"0":{}},"current_state":"1","attributes":{"Type Feedback":"Local"}})")
        << QByteArray(R"({"states":{"0":{}},"current_state":"0","attributes":{"Type Feedback":"Local","Value":"0"}})");
    // The input has no current_state, so the new one goes after the existing attributes. In the
    // row "attributes created" both are missing, and current_state is expected first, so the order
    // of the two writes shows in the result.
    QTest::newRow("null Type Feedback means Local")
        << QByteArray(R"({"states":{"0":{}},"attributes":{"Type Feedback":null}})")
        << QByteArray(R"({"states":{"0":{}},"attributes":{"Type Feedback":null,"Value":"0"},"current_state":"0"})");
    QTest::newRow("LinkID feedback untouched")
        << QByteArray(R"({"states":{"0":{},"1":{}},"current_state":"1","attributes":{"Type Feedback":"LinkID","Value":"1"}})")
        << QByteArray(R"({"states":{"0":{},"1":{}},"current_state":"1","attributes":{"Type Feedback":"LinkID","Value":"1"}})");
    QTest::newRow("Type Feedback compared exactly")
        << QByteArray(R"({"states":{"0":{}},"current_state":"1","attributes":{"Type Feedback":"local"}})")
        << QByteArray(R"({"states":{"0":{}},"current_state":"1","attributes":{"Type Feedback":"local"}})");
    // Without a state "0" there is nothing to start from, so even current_state keeps its value.
    QTest::newRow("no state 0 untouched")
        << QByteArray(R"({"states":{"1":{},"2":{}},"current_state":"2"})")
        << QByteArray(R"({"states":{"1":{},"2":{}},"current_state":"2"})");
    QTest::newRow("no states untouched") << QByteArray(R"({"current_state":"2"})")
                                         << QByteArray(R"({"current_state":"2"})");
    QTest::newRow("states not a map untouched") << QByteArray(R"({"states":["0"],"current_state":"2"})")
                                                << QByteArray(R"({"states":["0"],"current_state":"2"})");
    QTest::newRow("slider keeps its value")
        << QByteArray(R"({"type":"slider","states":{"0":{}},"current_state":"1","attributes":{"Value":"40"}})")
        << QByteArray(R"({"type":"slider","states":{"0":{}},"current_state":"0","attributes":{"Value":"40"}})");
    // A slider is recognised in two spellings: "type" with "slider" on the element, or "Type" with
    // "Slider" among its attributes. The next row mixes them, "type" with "Slider", and there the
    // value is reset.
    QTest::newRow("designer slider keeps its value")
        << QByteArray(R"({"states":{"0":{}},"current_state":"1","attributes":{"Type":"Slider","Value":"40"}})")
        << QByteArray(R"({"states":{"0":{}},"current_state":"0","attributes":{"Type":"Slider","Value":"40"}})");
    QTest::newRow("type Slider is not a slider")
        << QByteArray(R"({"type":"Slider","states":{"0":{}},"current_state":"1"})")
        << QByteArray(R"({"type":"Slider","states":{"0":{}},"current_state":"0","attributes":{"Value":"0"}})");
    QTest::newRow("attributes created")
        << QByteArray(R"({"states":{"0":{}}})")
        << QByteArray(R"({"states":{"0":{}},"current_state":"0","attributes":{"Value":"0"}})");
    // The null is replaced where it stands, so attributes stays ahead of the newly added
    // current_state.
    QTest::newRow("null attributes replaced")
        << QByteArray(R"({"states":{"0":{}},"attributes":null})")
        << QByteArray(R"({"states":{"0":{}},"attributes":{"Value":"0"},"current_state":"0"})");
    QTest::newRow("mistyped attributes replaced")
        << QByteArray(R"({"states":{"0":{}},"attributes":"x"})")
        << QByteArray(R"({"states":{"0":{}},"attributes":{"Value":"0"},"current_state":"0"})");
    QTest::newRow("numeric value replaced by text")
        << QByteArray(R"({"states":{"0":{}},"current_state":0,"attributes":{"Value":7}})")
        << QByteArray(R"({"states":{"0":{}},"current_state":"0","attributes":{"Value":"0"}})");
    QTest::newRow("not a map") << QByteArray(R"(["states"])") << QByteArray(R"(["states"])");
}

void StateHelpersTest::resetLocalFeedbackStartupState()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, expected);

    Json value = parse(element);
    StateHelpers::resetLocalFeedbackStartupState(value);
    QCOMPARE(dumped(value), dumped(parse(expected)));
}

void StateHelpersTest::resetReachesNestedElementsOfEveryPage()
{
    // Each entry of the wrong type (5, "not a page", "not a list") is followed by a valid one, so
    // a walk that stopped at the first bad entry would fail. The "remote" child shows that
    // feedback is judged per element: its parent is reset while it keeps state "1".
    Json project = parse(R"({"pages": [
        {"elements": [
            {"id": "top", "states": {"0": {}, "1": {}}, "current_state": "1", "children": [
                5,
                {"id": "inner", "states": {"0": {}, "1": {}}, "current_state": "1", "children": [
                    {"id": "innermost", "states": {"0": {}}, "current_state": "1"}
                ]},
                {"id": "remote", "states": {"0": {}, "1": {}}, "current_state": "1",
                 "attributes": {"Type Feedback": "LinkID"}}
            ]}
        ]},
        "not a page",
        {"elements": "not a list"},
        {"elements": [{"id": "second", "states": {"0": {}}, "current_state": "1"}]}
    ]})");
    StateHelpers::resetLocalFeedbackStatesInProject(project);

    const Json& top = project["pages"][0]["elements"][0];
    QCOMPARE(top["current_state"], Json("0"));
    QCOMPARE(top["children"][0], Json(5));
    QCOMPARE(top["children"][1]["current_state"], Json("0"));
    QCOMPARE(top["children"][1]["children"][0]["current_state"], Json("0"));
    QCOMPARE(top["children"][1]["children"][0]["attributes"]["Value"], Json("0"));
    QCOMPARE(top["children"][2]["current_state"], Json("1"));
    QCOMPARE(project["pages"][1], Json("not a page"));
    QCOMPARE(project["pages"][2]["elements"], Json("not a list"));
    QCOMPARE(project["pages"][3]["elements"][0]["current_state"], Json("0"));

    // A project without a list of pages is left as it is.
    for (const char* text : {R"({})", R"({"pages": {"a": {}}})", R"([1])"}) {
        Json other = parse(text);
        // The reset changes its argument in place, so a copy is needed to compare with afterwards.
        const Json before = other;
        StateHelpers::resetLocalFeedbackStatesInProject(other);
        QCOMPARE(other, before);
    }
}

// A reset that called itself for each level would need ten thousand nested calls, so this depth
// guards the requirement that stack use does not grow with nesting. The check below walks with a
// pointer for the same reason.
void StateHelpersTest::resetWalksTenThousandLevelsDeep()
{
    constexpr int kDepth = 10000;
    Json project = Json::object();
    project["pages"] = Json::array();
    project["pages"].push_back(deepPage(kDepth));
    StateHelpers::resetLocalFeedbackStatesInProject(project);

    const Json* element = &project["pages"][0]["elements"][0];
    int level = 0;
    bool allReset = true;
    while (true) {
        // The results are gathered in one flag so the walk goes on to the bottom after a failure,
        // and the level count is still compared.
        allReset = allReset && (*element)["current_state"] == Json("0");
        const Json* children = DocValues::member(*element, "children");
        // Only the innermost element lacks "children", so this is the loop's exit. Every list that
        // deepPage makes holds exactly one element, which is why index 0 is enough.
        if (!children)
            break;
        element = &(*children)[0];
        ++level;
    }
    // The counter goes up per step down, not per element, so 10000 elements give 9999.
    QCOMPARE(level, kDepth - 1);
    QVERIFY(allReset);
    QCOMPARE((*element)["id"], Json(std::to_string(kDepth - 1)));
    QCOMPARE((*element)["attributes"]["Value"], Json("0"));
}

// The value comes from the state that firstStyleStateKey would choose and must be an integer that
// fits an int. Anything else gives 0, so a result of 0 does not show whether a z-index was set.
void StateHelpersTest::zIndex_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("expected");

    QTest::newRow("text 7") << QByteArray(R"({"states": {"0": {"z-index": "7"}}})") << 7;
    QTest::newRow("number") << QByteArray(R"({"states": {"0": {"z-index": 3}}})") << 3;
    QTest::newRow("negative with blanks") << QByteArray(R"({"states": {"0": {"z-index": " -2 "}}})") << -2;
    QTest::newRow("real text") << QByteArray(R"({"states": {"0": {"z-index": "7.5"}}})") << 0;
    // A JSON number written with a fraction part is rejected even when its value is whole: 7.0
    // gives 0, not 7.
    QTest::newRow("real number") << QByteArray(R"({"states": {"0": {"z-index": 7.0}}})") << 0;
    QTest::newRow("not a number") << QByteArray(R"({"states": {"0": {"z-index": "abc"}}})") << 0;
    // This fits in 64 bits but not in an int, whose maximum is 2147483647. Narrowing it unchecked
    // would typically give -1294967296. The next row fails earlier, as it does not even fit in 64
    // bits.
    QTest::newRow("beyond int") << QByteArray(R"({"states": {"0": {"z-index": "3000000000"}}})") << 0;
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"states": {"0": {"z-index": "99999999999999999999"}}})") << 0;
    QTest::newRow("int limit") << QByteArray(R"({"states": {"0": {"z-index": "-2147483648"}}})") << std::numeric_limits<int>::min();
    QTest::newRow("absent") << QByteArray(R"({"states": {"0": {"left": "1"}}})") << 0;
    // The current state "2" has z-index 9, but the lowest numeric key is "1", so 4 is expected.
    // Stacking order therefore does not change when the element switches state.
    QTest::newRow("first style state, not the current one")
        << QByteArray(R"({"current_state": "2", "states": {"2": {"z-index": "9"}, "1": {"z-index": "4"}}})") << 4;
    QTest::newRow("first style state by map order")
        << QByteArray(R"({"states": {"b": {"z-index": "9"}, "a": {"z-index": "4"}}})") << 9;
    QTest::newRow("style not a map") << QByteArray(R"({"states": {"0": "z-index"}})") << 0;
    QTest::newRow("no states") << QByteArray(R"({"id": "x"})") << 0;
    QTest::newRow("states not a map") << QByteArray(R"({"states": [{"z-index": "5"}]})") << 0;
    QTest::newRow("not a map") << QByteArray("5") << 0;
}

void StateHelpersTest::zIndex()
{
    QFETCH(QByteArray, element);
    QFETCH(int, expected);
    QCOMPARE(StateHelpers::zIndex(parse(element)), expected);
}

// At most one px is removed, in either case and only from the end. Text that still is no number
// gives the default of 14.
void StateHelpersTest::styleFontLogicalPx_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<double>("expected");

    QTest::newRow("upper-case unit") << QByteArray(R"({"font-size": "18PX"})") << 18.0;
    QTest::newRow("unit and blanks") << QByteArray(R"({"font-size": " 12.5 px "})") << 12.5;
    QTest::newRow("plain number text") << QByteArray(R"({"font-size": "20"})") << 20.0;
    QTest::newRow("JSON number") << QByteArray(R"({"font-size": 16})") << 16.0;
    QTest::newRow("keyword") << QByteArray(R"({"font-size": "large"})") << 14.0;
    QTest::newRow("only a trailing px goes") << QByteArray(R"({"font-size": "1px2"})") << 14.0;
    // One px goes and "12px" remains, which is no number. parsePx removes every px and reads the
    // similar "10pxpx" as 10.
    QTest::newRow("one trailing px only") << QByteArray(R"({"font-size": "12pxpx"})") << 14.0;
    QTest::newRow("other unit") << QByteArray(R"({"font-size": "12pt"})") << 14.0;
    // Zero is a valid result and must not be confused with a missing size, which gives 14.
    QTest::newRow("zero is a size") << QByteArray(R"({"font-size": "0"})") << 0.0;
    QTest::newRow("empty") << QByteArray(R"({"font-size": "  "})") << 14.0;
    QTest::newRow("absent") << QByteArray(R"({})") << 14.0;
    QTest::newRow("null") << QByteArray(R"({"font-size": null})") << 14.0;
    QTest::newRow("not a map") << QByteArray(R"("18px")") << 14.0;
}

void StateHelpersTest::styleFontLogicalPx()
{
    QFETCH(QByteArray, style);
    QFETCH(double, expected);
    QCOMPARE(StateHelpers::styleFontLogicalPx(parse(style)), expected);
}

void StateHelpersTest::setTextInAllStates_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("expected");

    // State "1" gains a text it did not have, while the text "odd" and the null are passed over
    // rather than turned into maps. "All States" keeps its own text.
    QTest::newRow("every state but All States")
        << QByteArray(R"({"states": {"0": {"text": "a"}, "All States": {"text": "s"}, "1": {}, "x": "odd", "2": null}})")
        << QByteArray(R"({"states": {"0": {"text": "T"}, "All States": {"text": "s"}, "1": {"text": "T"}, "x": "odd", "2": null}})");
    QTest::newRow("states not a map") << QByteArray(R"({"states": ["0"]})") << QByteArray(R"({"states": ["0"]})");
    QTest::newRow("no states") << QByteArray(R"({"id": "a"})") << QByteArray(R"({"id": "a"})");
}

void StateHelpersTest::setTextInAllStates()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, expected);
    Json value = parse(element);
    StateHelpers::setTextInAllStates(value, "T");
    QCOMPARE(dumped(value), dumped(parse(expected)));
}

// As in parsePx, px is dropped wherever it stands, so "1px5" is tested as "15". Some number must
// remain: blanks, empty text and a lone px are not numeric.
void StateHelpersTest::wsValueLooksNumeric_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("integer") << "42" << true;
    QTest::newRow("real with px") << "3.5px" << true;
    QTest::newRow("blanks around") << " -1e3 " << true;
    QTest::newRow("px inside") << "1px5" << true;
    QTest::newRow("word") << "ON" << false;
    QTest::newRow("two blanks") << "  " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("px only") << "px" << false;
    // A true result does not promise a finite number, so code that goes on to calculate with the
    // value has to allow for NaN.
    QTest::newRow("NaN reads as a real") << "NaN" << true;
    QTest::newRow("trailing text") << "12 dB" << false;
}

void StateHelpersTest::wsValueLooksNumeric()
{
    QFETCH(QString, value);
    QFETCH(bool, numeric);
    QCOMPARE(StateHelpers::wsValueLooksNumeric(value.toStdString()), numeric);
}

// The track key is the lowest integer key and the split key the next one up. A single integer key
// serves as both, and with none the pair is "0" and "1", whether or not the map has such states.
void StateHelpersTest::sliderTrackSplitStateKeys_data()
{
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QString>("split");

    QTest::newRow("0 and 1") << QByteArray(R"({"1": {}, "2": {}, "0": {}})") << "0" << "1";
    QTest::newRow("1 and 2") << QByteArray(R"({"2": {}, "1": {}})") << "1" << "2";
    QTest::newRow("two smallest by value") << QByteArray(R"({"3": {}, "1": {}, "7": {}})") << "1" << "3";
    QTest::newRow("by value, not text") << QByteArray(R"({"10": {}, "9": {}, "x": {}})") << "9" << "10";
    QTest::newRow("0 without 1") << QByteArray(R"({"5": {}, "0": {}})") << "0" << "5";
    QTest::newRow("one numeric key") << QByteArray(R"({"5": {}, "a": {}})") << "5" << "5";
    QTest::newRow("no numeric key") << QByteArray(R"({"a": {}})") << "0" << "1";
    // "04" and "4" both read as 4 but are separate states, so they fill both places ahead of "6",
    // in map order and in their own spelling.
    QTest::newRow("same value keeps map order") << QByteArray(R"({"04": {}, "4": {}, "6": {}})") << "04" << "4";
    QTest::newRow("empty") << QByteArray("{}") << "0" << "1";
    QTest::newRow("not a map") << QByteArray(R"(["1", "2"])") << "0" << "1";
}

void StateHelpersTest::sliderTrackSplitStateKeys()
{
    QFETCH(QByteArray, states);
    QFETCH(QString, track);
    QFETCH(QString, split);
    const auto [trackKey, splitKey] = StateHelpers::sliderTrackSplitStateKeys(parse(states));
    QCOMPARE(QString::fromStdString(trackKey), track);
    QCOMPARE(QString::fromStdString(splitKey), split);
}

void StateHelpersTest::sliderDelayFbMs_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<qint64>("expected");

    // The casts are needed because Qt Test requires each value to have exactly the type of its
    // column, and a plain 250 would be an int.
    QTest::newRow("text") << QByteArray(R"({"states": {"0": {"delay_fb": " 250 "}, "1": {}}})") << qint64(250);
    QTest::newRow("number") << QByteArray(R"({"states": {"0": {"delay_fb": 40}, "1": {}}})") << qint64(40);
    // A negative delay is passed on unchanged, so a caller must be ready for a value below 0.
    QTest::newRow("negative kept") << QByteArray(R"({"states": {"0": {"delay_fb": "-5"}}})") << qint64(-5);
    // "2" comes first in the map, but the track state is the lowest key, "1", so 300 is read and
    // not 9.
    QTest::newRow("from the track state")
        << QByteArray(R"({"states": {"2": {"delay_fb": "9"}, "1": {"delay_fb": "300"}}})") << qint64(300);
    QTest::newRow("split state ignored")
        << QByteArray(R"({"states": {"0": {}, "1": {"delay_fb": "300"}}})") << qint64(0);
    QTest::newRow("real") << QByteArray(R"({"states": {"0": {"delay_fb": "2.5"}}})") << qint64(0);
    QTest::newRow("with unit") << QByteArray(R"({"states": {"0": {"delay_fb": "100ms"}}})") << qint64(0);
    QTest::newRow("track style not a map") << QByteArray(R"({"states": {"0": "x", "1": {}}})") << qint64(0);
    QTest::newRow("no states") << QByteArray(R"({})") << qint64(0);
    QTest::newRow("not a map") << QByteArray(R"([])") << qint64(0);
}

void StateHelpersTest::sliderDelayFbMs()
{
    QFETCH(QByteArray, element);
    QFETCH(qint64, expected);
    QCOMPARE(qint64(StateHelpers::sliderDelayFbMs(parse(element))), expected);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(StateHelpersTest)
#include "state_helpers_test.moc"
