// Slider range settings made equal across a slider's states, for one element
// and through a whole project.

#include <QTest>

#include "support/json_test_util.h"

#include "emulator/document/slider_helpers.h"

using JsonTestUtil::parse;

// The first pair of slots checks one element at a time; the two walk tests check that the same
// settling reaches sliders wherever they sit in a project.
class SliderHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void normalizeSliderRange_data();
    void normalizeSliderRange();
    void projectWalkReachesNestedSliders();
    void projectWalkTenThousandLevelsDeep();
};

void SliderHelpersTest::normalizeSliderRange_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("expected");

    // The default up limit is 100. State 0 comes first but holds just that, so the 255 of state 1
    // is taken for both.
    QTest::newRow("value other than the default wins")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"255"}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":"255"},"1":{"slider-up-limit":"255"}}})");
    QTest::newRow("all default stays")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"100"}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"100"}}})");
    // Neither 200 nor 50 is the default, so position decides. State "1" stands first in the map
    // and its 200 wins, although "0" is the lower number.
    QTest::newRow("first non-default in map order")
        << QByteArray(R"({"type":"slider","states":{"1":{"slider-up-limit":"200"},"0":{"slider-up-limit":"50"}}})")
        << QByteArray(R"({"type":"slider","states":{"1":{"slider-up-limit":"200"},"0":{"slider-up-limit":"200"}}})");
    // The new key must land after "a", because the comparison is made on dumped text, where key
    // order shows.
    QTest::newRow("missing key received, appended")
        << QByteArray(R"({"type":"slider","states":{"0":{"a":1},"1":{"slider-down-limit":"10"}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"a":1,"slider-down-limit":"10"},"1":{"slider-down-limit":"10"}}})");
    // With nothing but defaults present, the default itself is still copied into the state that
    // lacks the key.
    QTest::newRow("all default but one state lacks it")
        << QByteArray(R"({"type":"slider","states":{"0":{},"1":{"slider-step":"1"}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-step":"1"},"1":{"slider-step":"1"}}})");
    // Each key picks its own source state: the up limit 80 and the step 2 come from state 1, the
    // down limit 5 from state 0. The defaults passed over are 100, 0 and 1.
    QTest::newRow("keys settled independently")
        << QByteArray(R"({"type":"slider","states":{
               "0":{"slider-up-limit":"100","slider-down-limit":"5","slider-step":"1"},
               "1":{"slider-up-limit":"80","slider-down-limit":"0","slider-step":"2"}}})")
        << QByteArray(R"({"type":"slider","states":{
               "0":{"slider-up-limit":"80","slider-down-limit":"5","slider-step":"2"},
               "1":{"slider-up-limit":"80","slider-down-limit":"5","slider-step":"2"}}})");
    // The number 100 and the string "100" have the same text and both count as the default. The
    // real 100.0 has a different text, so it is the first non-default value and replaces the other
    // two.
    QTest::newRow("numbers compared by their text")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":100},"1":{"slider-up-limit":"100"},"2":{"slider-up-limit":100.0}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":100.0},"1":{"slider-up-limit":100.0},"2":{"slider-up-limit":100.0}}})");
    // The winner keeps its JSON type: the number 255 replaces a string and is not turned into
    // "255".
    QTest::newRow("chosen value copied as it is")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":255}}})")
        << QByteArray(R"({"type":"slider","states":{"0":{"slider-up-limit":255},"1":{"slider-up-limit":255}}})");
    // The 999 neither wins nor is overwritten. The numbered states settle on 100 among themselves,
    // and state 1 receives it.
    QTest::newRow("All States left alone")
        << QByteArray(R"({"type":"slider","states":{"All States":{"slider-up-limit":"999"},"0":{"slider-up-limit":"100"},"1":{}}})")
        << QByteArray(R"({"type":"slider","states":{"All States":{"slider-up-limit":"999"},"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"100"}}})");
    QTest::newRow("only All States")
        << QByteArray(R"({"type":"slider","states":{"All States":{"slider-up-limit":"9"}}})")
        << QByteArray(R"({"type":"slider","states":{"All States":{"slider-up-limit":"9"}}})");
    // The string and the null stay as they are, while state 3, an empty map, receives the step.
    QTest::newRow("state that is not a map skipped")
        << QByteArray(R"({"type":"slider","states":{"0":"x","1":{"slider-step":"5"},"2":null,"3":{}}})")
        << QByteArray(R"({"type":"slider","states":{"0":"x","1":{"slider-step":"5"},"2":null,"3":{"slider-step":"5"}}})");
    QTest::newRow("button untouched")
        << QByteArray(R"({"type":"button","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"255"}}})")
        << QByteArray(R"({"type":"button","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"255"}}})");
    QTest::newRow("type compared exactly")
        << QByteArray(R"({"type":"Slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"255"}}})")
        << QByteArray(R"({"type":"Slider","states":{"0":{"slider-up-limit":"100"},"1":{"slider-up-limit":"255"}}})");
    QTest::newRow("designer Type attribute is not enough")
        << QByteArray(R"({"attributes":{"Type":"Slider"},"states":{"0":{"slider-step":"1"},"1":{"slider-step":"4"}}})")
        << QByteArray(R"({"attributes":{"Type":"Slider"},"states":{"0":{"slider-step":"1"},"1":{"slider-step":"4"}}})");
    QTest::newRow("states not a map") << QByteArray(R"({"type":"slider","states":[{"slider-step":"4"}]})")
                                      << QByteArray(R"({"type":"slider","states":[{"slider-step":"4"}]})");
    QTest::newRow("not a map") << QByteArray(R"(["slider"])") << QByteArray(R"(["slider"])");
}

void SliderHelpersTest::normalizeSliderRange()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, expected);

    Json value = parse(element);
    SliderHelpers::normalizeSliderRangeInElementData(value);
    // Parsing the expected text first removes the white space of the raw strings. Comparing dumps
    // then shows differences in key order and in number form, such as 100 against 100.0.
    QCOMPARE(QByteArray::fromStdString(value.dump()), QByteArray::fromStdString(parse(expected).dump()));
}

void SliderHelpersTest::projectWalkReachesNestedSliders()
{
    // Entries the walk must step over stand before the sliders it must reach: a string page, a
    // null child, and a page whose "elements" is a map.
    Json project = parse(R"({"pages": [
        "not a page",
        {"elements": [
            {"type": "button", "children": [
                null,
                {"type": "slider", "states": {"0": {"slider-step": "1"}, "1": {"slider-step": "3"}}}
            ]},
            {"type": "slider", "states": {"0": {"slider-up-limit": "50"}, "1": {}}}
        ]},
        {"elements": {"type": "slider"}},
        {"elements": [{"type": "slider", "states": {"0": {}, "1": {"slider-down-limit": "-5"}}}]}
    ]})");
    SliderHelpers::normalizeSlidersInProject(project);

    const Json& first = project["pages"][1]["elements"];
    QCOMPARE(first[0]["children"][1]["states"]["0"]["slider-step"], Json("3"));
    QCOMPARE(first[1]["states"]["1"]["slider-up-limit"], Json("50"));
    // This slider comes after the page with the unusable "elements", so reaching it shows that the
    // walk went on.
    QCOMPARE(project["pages"][3]["elements"][0]["states"]["0"]["slider-down-limit"], Json("-5"));
    QCOMPARE(project["pages"][2]["elements"], parse(R"({"type": "slider"})"));

    // Without a list of pages, or without a map at the root, the project must come out unchanged.
    for (const char* text : {R"({})", R"({"pages": "x"})", R"("project")"}) {
        Json other = parse(text);
        const Json before = other;
        SliderHelpers::normalizeSlidersInProject(other);
        QCOMPARE(other, before);
    }
}

void SliderHelpersTest::projectWalkTenThousandLevelsDeep()
{
    // A chain of 10,000 buttons through "children" with a slider at the bottom;
    // built from the inside out so that nothing recurses.
    constexpr int kDepth = 10000;
    // Since 100 is the default up limit, the 7 of state 1 has to reach state 0.
    Json element = parse(R"({"type": "slider", "states": {"0": {"slider-up-limit": "100"}, "1": {"slider-up-limit": "7"}}})");
    // Each pass moves the chain built so far into a new one-entry list and wraps that in a fresh
    // button. Copying instead would duplicate the whole chain at every level. The moved-from
    // element is assigned anew before it is used again.
    for (int level = 0; level < kDepth; ++level) {
        Json children = Json::array();
        children.push_back(std::move(element));
        element = Json::object();
        element["type"] = "button";
        element["children"] = std::move(children);
    }
    Json elements = Json::array();
    elements.push_back(std::move(element));
    Json project = Json::object();
    project["pages"] = Json::array();
    project["pages"].push_back(Json::object());
    project["pages"][0]["elements"] = std::move(elements);

    // A walk that called itself once per level could run out of stack at this depth.
    SliderHelpers::normalizeSlidersInProject(project);

    // The check goes down by pointer in a loop, for the same reason. It stops at the slider, the
    // one element in the chain without "children".
    const Json* deepest = &project["pages"][0]["elements"][0];
    int depth = 0;
    while (const Json* children = DocValues::member(*deepest, "children")) {
        deepest = &children->front();
        ++depth;
    }
    // The count shows that the chain is still whole and that the loop ended at the slider, so the
    // next check reads the right element.
    QCOMPARE(depth, kDepth);
    QCOMPARE(deepest->at("states").at("0").at("slider-up-limit"), Json("7"));
}

QTEST_GUILESS_MAIN(SliderHelpersTest)
#include "slider_helpers_test.moc"
