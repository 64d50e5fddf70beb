// Slider value arithmetic: settings read from the track state, snapping of the
// sent value, ratios, and the text form of values, which must match what the
// controller side's JavaScript String() produces.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "support/json_test_util.h"
#include "support/test_util.h"

#include "emulator/document/slider_helpers.h"

using JsonTestUtil::parse;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A text that reads back as exactly `value`, in a form both strtod and the
// JavaScript Number() accept.
QByteArray exactText(double value)
{
    // printf would write "inf" for an infinity, which JavaScript's Number() reads as NaN. The
    // special values are therefore spelled the JavaScript way.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    // Seventeen significant digits are enough for any double to read back exactly. The longest
    // result, such as -1.7976931348623157e+308, has 24 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Values where the text form is easy to get wrong: whole numbers of every
// size, halves, values just inside and just outside 1e-9 of a whole number,
// tiny, huge and subnormal magnitudes, and arbitrary bit patterns.
std::vector<double> formatSamples()
{
    std::vector<double> values = {
        0.0, -0.0, 0.1 + 0.2, 1e-7, 1.5e-7, 1e-6, 1e21, 1e20, 123456789012345680000.0,
        9007199254740992.0, 9007199254740994.0, 4503599627370495.5, 0.49999999999999994,
        -0.5, 0.5, 1.5, -1.5, 2.5, 1e-9, -1e-9, 5e-10, 3.0000000001, 2.9999999999,
        DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), kNaN, kInf,
        -kInf, 12.5, 50.0, 1e300, 1.7976931348623157e308, 123e-20,
    };

    // The fixed seed repeats the same samples on every run with the same standard library. The
    // engine's output is set by the standard, but that of the distributions is not, so another
    // library may draw other values.
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<std::int64_t> wholes(-2000000, 2000000);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponents(-330, 308);
    // The offsets lie on both sides of the 1e-9 limit. Near two million, neighbouring doubles are
    // about 2.3e-10 apart, so the larger offsets survive the addition, while 1e-10 can vanish into
    // the whole number.
    const std::vector<double> nearOffsets = {1e-10, 5e-10, 9.9e-10, 1e-9, 1.01e-9, 2e-9, 1e-8};

    // Each round adds eight values, so the loop gives 2000 samples on top of the fixed list.
    for (int i = 0; i < 250; ++i) {
        const double whole = static_cast<double>(wholes(random));
        values.push_back(whole);
        values.push_back(whole + 0.5);
        const double offset = nearOffsets[static_cast<std::size_t>(i) % nearOffsets.size()];
        values.push_back(whole + offset);
        values.push_back(whole - offset);
        // Any magnitude from subnormal to near the largest finite value.
        values.push_back(unit(random) * std::pow(10.0, exponents(random)));
        // Fractions with few digits, as a user's step produces them.
        values.push_back(whole / 100.0);
        // Arbitrary bit patterns, NaNs and infinities left out.
        const double bits = std::bit_cast<double>(random());
        // A pattern that is NaN or infinite is replaced by one third, which keeps the number of
        // samples per round constant. The fixed list already holds the special values.
        values.push_back(std::isfinite(bits) ? bits : 1.0 / 3.0);
        // Subnormals: exponent field zero.
        values.push_back(std::bit_cast<double>(random() & 0x800FFFFFFFFFFFFFull));
    }
    return values;
}

// The rule of the text form written in JavaScript, where Math.round rounds
// halves up: rounding the magnitude gives halves away from zero.
constexpr const char* kNodeFormatScript = R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[1], 'utf8').split('\n').filter(l => l.length > 0);
const out = lines.map(l => {
  const x = Number(l);
  const r = Math.round(Math.abs(x)) * Math.sign(x);
  return Math.abs(x - r) < 1e-9 ? String(r) : String(x);
});
process.stdout.write(out.join('\n') + '\n');
)";

// Some systems install the program as "nodejs", so that name is tried second. The result is empty
// when neither is found, and formatMatchesNode then skips.
QString nodeExecutable()
{
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    return node;
}

} // namespace

// The slots go from reading the settings, through snapping and ratios, to the text form. The last
// one checks that text against a real JavaScript engine if one is installed.
class SliderValuesTest : public QObject {
    Q_OBJECT

private slots:
    void settingsFromTrackState_data();
    void settingsFromTrackState();
    void liveValueIsSnapped_data();
    void liveValueIsSnapped();
    void overrideIsSentAsIs();
    void ratios_data();
    void ratios();
    void formatSliderValue_data();
    void formatSliderValue();
    void formatMatchesNode();
};

void SliderValuesTest::settingsFromTrackState_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("step");

    // The track state is the one with the lowest numeric key, wherever it stands in the map. Here
    // and in the next row the higher key is listed first on purpose.
    QTest::newRow("states 0 and 1: track is 0, 1 is ignored")
        << QByteArray(R"({"states":{"1":{"slider-up-limit":"9","slider-step":"9"},
                                    "0":{"slider-up-limit":"255","slider-down-limit":"5","slider-step":"5"}}})")
        << 255.0 << 5.0 << 5.0;
    QTest::newRow("states 1 and 2: track is 1")
        << QByteArray(R"({"states":{"2":{"slider-up-limit":"9"},"1":{"slider-up-limit":"40","slider-down-limit":"-40"}}})")
        << 40.0 << -40.0 << 1.0;
    // A lone state 5 is the track. The settings it lacks take the defaults, 100 for the up limit
    // and 1 for the step.
    QTest::newRow("single numeric state")
        << QByteArray(R"({"states":{"5":{"slider-down-limit":"20"}}})") << 100.0 << 20.0 << 1.0;
    QTest::newRow("px and blanks, numbers")
        << QByteArray(R"({"states":{"0":{"slider-up-limit":" 200px ","slider-down-limit":-3,"slider-step":"2.5px"},"1":{}}})")
        << 200.0 << -3.0 << 2.5;
    QTest::newRow("unreadable values fall back")
        << QByteArray(R"({"states":{"0":{"slider-up-limit":"full","slider-down-limit":null,"slider-step":"x"},"1":{}}})")
        << 100.0 << 0.0 << 1.0;
    // Snapping counts in steps, so a step must be above zero; 0, negative and NaN steps all become
    // 1.
    QTest::newRow("step 0 counts as 1")
        << QByteArray(R"({"states":{"0":{"slider-step":"0"},"1":{}}})") << 100.0 << 0.0 << 1.0;
    QTest::newRow("negative step counts as 1")
        << QByteArray(R"({"states":{"0":{"slider-step":"-2"},"1":{}}})") << 100.0 << 0.0 << 1.0;
    // NaN compares false with everything, so a test such as step <= 0 would not catch it by
    // itself.
    QTest::newRow("NaN step counts as 1")
        << QByteArray(R"({"states":{"0":{"slider-step":"NaN"},"1":{}}})") << 100.0 << 0.0 << 1.0;
    // The key "a" is not a number, so its up limit of 9 must not be read.
    QTest::newRow("no numeric state: track 0 is missing")
        << QByteArray(R"({"states":{"a":{"slider-up-limit":"9"}}})") << 100.0 << 0.0 << 1.0;
    QTest::newRow("track style not a map") << QByteArray(R"({"states":{"0":"x","1":{}}})") << 100.0 << 0.0 << 1.0;
    QTest::newRow("states not a map") << QByteArray(R"({"states":[1,2]})") << 100.0 << 0.0 << 1.0;
    QTest::newRow("no states") << QByteArray(R"({})") << 100.0 << 0.0 << 1.0;
}

void SliderValuesTest::settingsFromTrackState()
{
    QFETCH(QByteArray, element);
    QFETCH(double, up);
    QFETCH(double, down);
    QFETCH(double, step);

    const Json record = parse(element);
    const SliderLimits limits = SliderHelpers::sliderLimitsFromElement(record);
    QCOMPARE(limits.up, up);
    // QCOMPARE on doubles allows a small relative difference, which shrinks to nothing at zero: an
    // expected 0 matches only 0.
    QCOMPARE(limits.down, down);
    QCOMPARE(SliderHelpers::sliderStepFromElement(record), step);
}

void SliderValuesTest::liveValueIsSnapped_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QString>("sent");

    const QByteArray step5 = R"({"slider-step":"5"})";
    // The value is counted in steps from the down limit and rounded: 12.4 / 5 = 2.48 gives 2
    // steps, so 10.
    QTest::newRow("step 5: 12.4 down") << step5 << QByteArray(R"({"Value":"12.4"})") << "10";
    // 12.5 / 5 = 2.5 rounds up to 3 steps, so 15.
    QTest::newRow("step 5: half goes up") << step5 << QByteArray(R"({"Value":"12.5"})") << "15";
    QTest::newRow("step 5: 97.6 to the top") << step5 << QByteArray(R"({"Value":"97.6"})") << "100";
    QTest::newRow("above the range") << step5 << QByteArray(R"({"Value":"150"})") << "100";
    QTest::newRow("below the range") << step5 << QByteArray(R"({"Value":"-3"})") << "0";

    // The grid starts at the down limit even when it is the larger one.
    const QByteArray reversed = R"({"slider-down-limit":"10","slider-up-limit":"0","slider-step":"3"})";
    // The grid runs 10, 7, 4, 1. The value 0 lies 10 / 3 = 3.33 steps from the down limit, which
    // rounds to 3 and gives 10 - 9 = 1. The up limit 0 is not on the grid and is never sent here.
    QTest::newRow("reversed: 0 sent as 1") << reversed << QByteArray(R"({"Value":"0"})") << "1";
    QTest::newRow("reversed: 10 stays") << reversed << QByteArray(R"({"Value":"10"})") << "10";
    QTest::newRow("reversed: 8.4 to 7") << reversed << QByteArray(R"({"Value":"8.4"})") << "7";
    // 5.5 lies 4.5 below the start, which is 1.5 steps. The half rounds to 2 steps, further from
    // the down limit, so 4 and not 7.
    QTest::newRow("reversed: half away from down") << reversed << QByteArray(R"({"Value":"5.5"})") << "4";
    QTest::newRow("reversed: absent is the down limit") << reversed << QByteArray(R"({})") << "10";

    QTest::newRow("step 0 snaps to whole numbers")
        << QByteArray(R"({"slider-step":"0"})") << QByteArray(R"({"Value":"12.4"})") << "12";
    QTest::newRow("step -2 snaps to whole numbers")
        << QByteArray(R"({"slider-step":-2})") << QByteArray(R"({"Value":"12.6"})") << "13";
    // 3.7 / 2.5 = 1.48 rounds to one step, so 2.5; a step need not be whole.
    QTest::newRow("step 2.5px")
        << QByteArray(R"({"slider-step":"2.5px"})") << QByteArray(R"({"Value":"3.7"})") << "2.5";
    // Steps are counted from the down limit and not from zero: (6 - 1) / 4 = 1.25 rounds to 1, so
    // 1 + 4 = 5. Multiples of 4 would have given 4 or 8.
    QTest::newRow("grid starts at an odd down limit")
        << QByteArray(R"({"slider-down-limit":"1","slider-step":"4"})") << QByteArray(R"({"Value":"6"})") << "5";

    const QByteArray defaults = "{}";
    QTest::newRow("value with px and blanks") << defaults << QByteArray(R"({"Value":" 42px "})") << "42";
    QTest::newRow("value as a JSON real") << defaults << QByteArray(R"({"Value":33.0})") << "33";
    // An unreadable value falls back to the down limit, which is 0 by default.
    QTest::newRow("value not a number") << defaults << QByteArray(R"({"Value":"abc"})") << "0";
    QTest::newRow("value absent, down limit 20")
        << QByteArray(R"({"slider-down-limit":"20"})") << QByteArray(R"({})") << "20";
    // The text "null" is a marker for the test function, which then leaves the "attributes" member
    // out altogether.
    QTest::newRow("no attributes map") << defaults << QByteArray("null") << "0";
}

void SliderValuesTest::liveValueIsSnapped()
{
    QFETCH(QByteArray, style);
    QFETCH(QByteArray, attributes);
    QFETCH(QString, sent);

    // The row's style goes into state "0", which is the track state. State "1" stays empty, so
    // every setting comes from the row or from the defaults.
    Json element = Json::object();
    DocValues::setMember(element, "type", "slider");
    Json states = Json::object();
    DocValues::setMember(states, "0", parse(style));
    DocValues::setMember(states, "1", Json::object());
    DocValues::setMember(element, "states", std::move(states));
    if (attributes != "null")
        DocValues::setMember(element, "attributes", parse(attributes));

    QCOMPARE(QString::fromStdString(SliderHelpers::sliderLiveValueForLinkId(element)), sent);
}

void SliderValuesTest::overrideIsSentAsIs()
{
    // While a drag's actions run, the override wins over the attribute, even
    // a text that is no number and one outside the range.
    Json element = parse(R"({"type":"slider","attributes":{"Value":"12"},
        "states":{"0":{"slider-step":"5"},"1":{}},"_slider_linkid_value_override":"250"})");
    // The lambda holds the element by reference, so each call sees the override as it was last
    // changed.
    const auto sent = [&element] {
        return QString::fromStdString(SliderHelpers::sliderLiveValueForLinkId(element));
    };
    QCOMPARE(sent(), QStringLiteral("250"));
    DocValues::setMember(element, "_slider_linkid_value_override", "x");
    QCOMPARE(sent(), QStringLiteral("x"));
    DocValues::setMember(element, "_slider_linkid_value_override", 7);
    // A numeric override is sent as its text, and 7 is not snapped to the step of 5.
    QCOMPARE(sent(), QStringLiteral("7"));
    element.erase("_slider_linkid_value_override");
    // Without the override the attribute counts again: 12 / 5 = 2.4 rounds to 2 steps, so 10.
    QCOMPARE(sent(), QStringLiteral("10"));
}

void SliderValuesTest::ratios_data()
{
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("ratio");

    QTest::newRow("inside") << 0.0 << 100.0 << 25.0 << 0.25;
    QTest::newRow("above") << 0.0 << 100.0 << 150.0 << 1.0;
    QTest::newRow("below") << 0.0 << 100.0 << -5.0 << 0.0;
    // The ratio is measured from the down limit towards the up limit, whichever is larger: (7.5 -
    // 10) / (0 - 10) = 0.25.
    QTest::newRow("reversed range") << 10.0 << 0.0 << 7.5 << 0.25;
    // (-4 - 10) / (0 - 10) = 1.4, which is held at 1.
    QTest::newRow("reversed, past the up end") << 10.0 << 0.0 << -4.0 << 1.0;
    // Equal limits leave a span of zero, so the division would be 0 / 0; the ratio is set to 0
    // instead.
    QTest::newRow("equal limits") << 5.0 << 5.0 << 5.0 << 0.0;
    QTest::newRow("NaN value") << 0.0 << 100.0 << kNaN << 0.0;
    QTest::newRow("negative range") << -40.0 << 40.0 << 0.0 << 0.5;
}

void SliderValuesTest::ratios()
{
    QFETCH(double, down);
    QFETCH(double, up);
    QFETCH(double, value);
    QFETCH(double, ratio);

    // The way back starts from the expected ratio. For 150 in a range of 0 to 100 the ratio is 1,
    // which gives 100, the same as clamping 150. A NaN value has no point in the range to return
    // to, so it is left out.
    QCOMPARE(SliderHelpers::sliderRatio(down, up, value), ratio);
    // Back from the ratio lands on the value, kept within the range.
    if (up != down && !std::isnan(value))
        QCOMPARE(SliderHelpers::valueFromRatio(down, up, ratio), SliderHelpers::clampSlider(down, up, value));
}

void SliderValuesTest::formatSliderValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole real") << 50.0 << "50";
    // The distance to 3 is 1e-10, below the limit of 1e-9, so the whole number is written.
    QTest::newRow("within 1e-9 above") << 3.0000000001 << "3";
    QTest::newRow("within 1e-9 below, negative") << -2.9999999999 << "-3";
    QTest::newRow("half") << 12.5 << "12.5";
    // JavaScript's String() drops the sign of a negative zero, so "-0" must not appear. The next
    // row reaches the same case by rounding.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("tiny negative rounds to zero") << -1e-12 << "0";
    // The text uses the fewest digits that read back as the same double, so the sum does not
    // shrink to 0.3.
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
    // JavaScript writes the exponent without padding, where printf would give e-07.
    QTest::newRow("small exponent form") << 1.5e-7 << "1.5e-7";
    // JavaScript changes to the exponent form at 1e21. The value is also too large for a 64-bit
    // integer, so the text cannot come from such a conversion.
    QTest::newRow("beyond 64-bit integers") << 1e21 << "1e+21";
    // This value is past the 64-bit range too, but below 1e21, so all its digits are written out.
    QTest::newRow("large whole") << 123456789012345680000.0 << "123456789012345680000";
    QTest::newRow("NaN") << kNaN << "NaN";
    QTest::newRow("infinity") << kInf << "Infinity";
    QTest::newRow("negative infinity") << -kInf << "-Infinity";
}

void SliderValuesTest::formatSliderValue()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(SliderHelpers::formatSliderValue(value)), text);
}

void SliderValuesTest::formatMatchesNode()
{
    const QString node = nodeExecutable();
    if (node.isEmpty())
        QSKIP("node is not installed (scripts/packages.txt lists nodejs); cannot compare with JavaScript");

    // The values go out one per line and the answers come back in the same order, so the index
    // alone pairs them.
    const std::vector<double> values = formatSamples();
    QByteArray input;
    for (double value : values)
        input += exactText(value) + '\n';
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("values.txt"));
    TestUtil::writeFile(path, input);

    // With -e there is no script file in the argument list, so the path arrives as
    // process.argv[1], where the script reads it.
    const TestUtil::ProcessResult result =
        TestUtil::run(node, {QStringLiteral("-e"), QString::fromLatin1(kNodeFormatScript), path});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // The output ends with a line break, so splitting leaves an empty last piece. It is removed,
    // or the size check would be off by one.
    QList<QByteArray> expected = result.out.split('\n');
    if (!expected.isEmpty() && expected.constLast().isEmpty())
        expected.removeLast();
    // The loop below indexes both lists together. A failed comparison returns here, before a short
    // output could be read past its end.
    QCOMPARE(expected.size(), static_cast<qsizetype>(values.size()));

    QByteArray mismatches;
    int count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QByteArray ours = QByteArray::fromStdString(SliderHelpers::formatSliderValue(values[i]));
        const QByteArray& theirs = expected[static_cast<qsizetype>(i)];
        if (ours == theirs)
            continue;
        // Every mismatch is counted, but only the first ten are written out, to keep the failure
        // message readable.
        if (++count <= 10)
            mismatches += "\n  " + exactText(values[i]) + ": ours " + ours + ", node " + theirs;
    }
    QVERIFY2(count == 0, (QByteArray::number(count) + " of " + QByteArray::number(static_cast<qsizetype>(values.size()))
                          + " values differ from node:" + mismatches)
                             .constData());
}

QTEST_GUILESS_MAIN(SliderValuesTest)
#include "slider_values_test.moc"
