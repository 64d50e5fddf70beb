// Readers of document values: text form, trimming, number reading and the
// member accessors. The real-to-text form is checked against node's String().

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/json_test_util.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/doc_values.h"
#include "support/test_util.h"

using namespace DocValues;

using JsonTestUtil::parse;

namespace {

// Checks the DocValues readers and editors from both ends: document text or hand-built values go
// in, and the text, number, pointer or tree that comes back is compared exactly. Most checks are
// tables, where a slot ending in _data adds rows and Qt Test runs the slot of the same name once
// for each row. ecmaNumberText is instead compared with node over a large generated table of
// doubles. Rows hold QByteArray, and this helper lends their bytes to the readers without copying,
// so the array must outlive the view.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Builds test input from a code point, so the tables can name characters by number: 0xA0 becomes
// the two bytes C2 A0, 0x3000 the three bytes E3 80 80.
QByteArray utf8(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1).toUtf8();
}

// Doubles that stress the shortest-digits search and the layout rules.
std::vector<double> numberTable()
{
    std::vector<double> values;
    auto both = [&values](double v) {
        values.push_back(v);
        values.push_back(-v);
    };
    // Adds v and the doubles next to it, up to the given number of steps away on each side, all
    // with both signs. Digit searches tend to go wrong one step beside a round value. The downward
    // walk aims at 0.0 and stays there once it arrives, so v must not be negative.
    auto withNeighbours = [&both](double v, int steps) {
        double up = v;
        double down = v;
        both(v);
        for (int i = 0; i < steps; ++i) {
            up = std::nextafter(up, HUGE_VAL);
            down = std::nextafter(down, 0.0);
            both(up);
            both(down);
        }
    };

    for (double v : {0.0, 1.0, 0.1, 0.2, 0.3, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 100.0, 123.456, 1e-6,
                     1e-7, 1.5e-7, 1e20, 1e21, 1.5e21, 9.999999999999999e20, 5e-324, DBL_MIN,
                     DBL_MAX, DBL_EPSILON, 4294967295.0, 4294967296.0, 0.000001234, 1e100})
        both(v);
    for (double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        both(v);

    // Powers of ten over the whole range, with their neighbours; 1e-7..1e-5
    // and 1e20..1e22 are where the layout changes.
    for (int e = -325; e <= 309; ++e)
        withNeighbours(std::pow(10.0, e), 2);
    // The wider walk of 40 steps covers both sides of each layout change: 1e-6 is written fixed
    // and 1e-7 with an exponent, 1e20 is fixed and 1e21 has an exponent.
    for (int e : {-8, -7, -6, -5, 20, 21, 22})
        withNeighbours(std::pow(10.0, e), 40);

    // Integers around 2^53, where doubles stop holding every integer.
    const double twoTo53 = 9007199254740992.0;
    // Steps of two stay exact on both sides: from 2^53 to 2^54 neighbouring doubles are 2 apart,
    // so an odd offset there would only be rounded to an even one.
    for (int i = -40; i <= 40; ++i)
        both(twoTo53 + 2.0 * i);
    withNeighbours(twoTo53, 20);
    // Powers of two, where the gap to the next double is twice the gap to the one before. The
    // range also crosses the change to exponents: 2^69 is about 5.9e20, 2^70 about 1.18e21.
    for (int bits = 54; bits <= 72; ++bits)
        withNeighbours(std::ldexp(1.0, bits), 3);

    // The seed is fixed, so a mismatch found in one run comes up again in the next.
    std::mt19937_64 random(20240607);
    // Random bit patterns: every exponent, NaN payloads and subnormals included.
    for (int i = 0; i < 20000; ++i)
        values.push_back(std::bit_cast<double>(random()));
    // Subnormals on their own.
    for (int i = 0; i < 2000; ++i)
        both(std::bit_cast<double>(random() & 0x000FFFFFFFFFFFFFull));
    // Short decimals as people write them, at several scales.
    std::uniform_int_distribution<int> digits(0, 999999);
    // Up to six digits times 1e-12 to 1e25 reaches from about 1e-12 to 1e31, so these decimals
    // fall on both sides of the two layout changes.
    std::uniform_int_distribution<int> scale(-12, 25);
    for (int i = 0; i < 5000; ++i)
        both(digits(random) * std::pow(10.0, scale(random)));
    return values;
}

} // namespace

class DocValuesTest : public QObject {
    Q_OBJECT

private slots:
    void asTextOfDocumentValues_data();
    void asTextOfDocumentValues();
    void asTextOfNonFiniteReals();
    void asTextOfBadUtf8InsideMapDoesNotThrow();
    void ecmaNumberTextMatchesNode();
    void trimmedRemovesWhiteSpace_data();
    void trimmedRemovesWhiteSpace();
    void readReal_data();
    void readReal();
    void readInt_data();
    void readInt();
    void memberNeverInserts();
    void setMemberKeepsPointersIntoValues();
    void memberReaders_data();
    void memberReaders();
    void flagsAndAttributes_data();
    void flagsAndAttributes();
    void forEachElementVisitsInDocumentOrder();
    void jsonCopyIsDeepAndEqual();
    void jsonCopyOfDeepNesting();
};

// Pairs JSON source with the text asText must give. Integers print bare, while a real without a
// fraction keeps ".0", so 5 and 5.0 stay distinguishable. The suffix applies only to the fixed
// layout: 1e20 ends in ".0", but 1e21 becomes "1e+21".
void DocValuesTest::asTextOfDocumentValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("string") << QByteArray(R"("abc")") << QByteArray("abc");
    // A string comes back as its bare content: no quotes, and no trimming either.
    QTest::newRow("string keeps blanks") << QByteArray(R"(" 12 ")") << QByteArray(" 12 ");
    QTest::newRow("integer") << QByteArray("5") << QByteArray("5");
    QTest::newRow("negative integer") << QByteArray("-5") << QByteArray("-5");
    QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << QByteArray("18446744073709551615");
    QTest::newRow("lowest integer") << QByteArray("-9223372036854775808") << QByteArray("-9223372036854775808");
    // The value is beyond the unsigned 64-bit range that the row "largest unsigned" still fits, so
    // it is held as a double and printed with that double's shortest digits.
    QTest::newRow("integer too large is a real") << QByteArray("123456789012345678901234")
                                                 << QByteArray("1.2345678901234569e+23");
    QTest::newRow("whole real") << QByteArray("1.0") << QByteArray("1.0");
    QTest::newRow("zero real") << QByteArray("0.0") << QByteArray("0.0");
    // The sign of zero survives here, unlike in JavaScript, where String(-0) is "0".
    // ecmaNumberText has to follow node on that, so asText cannot simply append ".0" to its result
    // for this value.
    QTest::newRow("negative zero") << QByteArray("-0.0") << QByteArray("-0.0");
    QTest::newRow("trailing zero dropped") << QByteArray("2.50") << QByteArray("2.5");
    QTest::newRow("exponent whole") << QByteArray("1e3") << QByteArray("1000.0");
    QTest::newRow("negative exponent whole") << QByteArray("-1.5E2") << QByteArray("-150.0");
    QTest::newRow("tenth") << QByteArray("0.1") << QByteArray("0.1");
    QTest::newRow("shortest round trip") << QByteArray("0.30000000000000004") << QByteArray("0.30000000000000004");
    QTest::newRow("1e-6 fixed") << QByteArray("0.000001") << QByteArray("0.000001");
    QTest::newRow("1e-7 exponent") << QByteArray("1e-7") << QByteArray("1e-7");
    QTest::newRow("1.5e-7 exponent") << QByteArray("0.00000015") << QByteArray("1.5e-7");
    QTest::newRow("1e20 fixed whole") << QByteArray("1e20") << QByteArray("100000000000000000000.0");
    QTest::newRow("1e21 exponent, no suffix") << QByteArray("1e21") << QByteArray("1e+21");
    QTest::newRow("smallest subnormal") << QByteArray("5e-324") << QByteArray("5e-324");
    QTest::newRow("true") << QByteArray("true") << QByteArray("true");
    QTest::newRow("false") << QByteArray("false") << QByteArray("false");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
    // Inside a container the text is JSON again: strings regain their quotes, blanks between
    // tokens go, and 2.0 keeps its suffix. "b" before "a" shows that keys are not sorted.
    QTest::newRow("map keeps order, compact") << QByteArray(R"({ "b": 1, "a": [1.5, "x", null, 2.0] })")
                                              << QByteArray(R"({"b":1,"a":[1.5,"x",null,2.0]})");
    QTest::newRow("list") << QByteArray("[ ]") << QByteArray("[]");
}

void DocValuesTest::asTextOfDocumentValues()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(asText(parse(json))), text);
}

void DocValuesTest::asTextOfNonFiniteReals()
{
    // Not writable in JSON, but actions can compute them.
    QCOMPARE(asText(Json(std::numeric_limits<double>::quiet_NaN())), std::string("NaN"));
    QCOMPARE(asText(Json(std::numeric_limits<double>::infinity())), std::string("Infinity"));
    QCOMPARE(asText(Json(-std::numeric_limits<double>::infinity())), std::string("-Infinity"));
}

// nlohmann's dump throws type_error on invalid UTF-8 by default, so asText on a container needs
// another way of handling such bytes.
void DocValuesTest::asTextOfBadUtf8InsideMapDoesNotThrow()
{
    Json map = Json::object();
    // The literal is split because "b" is a hex digit: in one piece, \xFFb would be read as a
    // single escape.
    map["k"] = std::string("a\xFF" "b");
    std::string text;
    try {
        text = asText(map);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // Only the start is compared, which leaves open how the bad byte itself is written.
    QVERIFY(text.starts_with("{\"k\":\"a"));
    // The string itself is given back untouched.
    QCOMPARE(asText(map["k"]), std::string("a\xFF" "b"));
}

// Each double travels to node as its 16 hex digits of raw bits, node prints it with String(), and
// the lines are compared by position. Passing bits rather than decimal text keeps number parsing
// out of the comparison and carries subnormals and NaN payloads through.
void DocValuesTest::ecmaNumberTextMatchesNode()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Without node on the search path the test fails rather than skips, so the check cannot drop
    // out unnoticed.
    QVERIFY2(!node.isEmpty(), "node is needed to check the ECMAScript number form");

    const std::vector<double> values = numberTable();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray input;
    // Padding to 16 digits matters: the script decodes exactly eight bytes per line, most
    // significant first. 1.0 is sent as 3ff0000000000000, and 5e-324 as fifteen zeros and a 1.
    for (double v : values)
        input += QByteArray::number(std::bit_cast<quint64>(v), 16).rightJustified(16, '0') + '\n';
    TestUtil::writeFile(dir.filePath("values.txt"), input);
    // The script reuses one buffer, which works because every line overwrites all eight bytes.
    // filter(Boolean) drops the empty piece after the last newline.
    TestUtil::writeFile(dir.filePath("print.js"), R"(
const fs = require('fs');
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
const bytes = Buffer.alloc(8);
const out = lines.map(hex => { bytes.write(hex, 'hex'); return String(bytes.readDoubleBE(0)); });
process.stdout.write(out.join('\n') + '\n');
)");
    const auto result = TestUtil::run(node, {dir.filePath("print.js"), dir.filePath("values.txt")});
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> expected = result.out.split('\n');
    // The output ends in a newline, so the split gives one empty piece more than there are values.
    // Checking the count first keeps the indexing below in range and the lines aligned.
    QCOMPARE(expected.size(), static_cast<qsizetype>(values.size()) + 1);

    QStringList mismatches;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QByteArray ours = QByteArray::fromStdString(ecmaNumberText(values[i]));
        const QByteArray& theirs = expected[static_cast<qsizetype>(i)];
        // At most 20 mismatches are kept, so a systematic error gives a readable message instead
        // of tens of thousands of lines.
        if (ours != theirs && mismatches.size() < 20)
            mismatches << QStringLiteral("%1: ours %2, node %3")
                              .arg(QString::number(std::bit_cast<quint64>(values[i]), 16),
                                   QString::fromLatin1(ours), QString::fromLatin1(theirs));
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
}

void DocValuesTest::trimmedRemovesWhiteSpace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("ascii") << QByteArray(" \t\n\v\f\rabc \r\n") << QByteArray("abc");
    QTest::newRow("inner blanks kept") << QByteArray("  a  b  ") << QByteArray("a  b");
    // One, two and three byte blanks in a row, with nothing left over: the trim from both ends
    // must stop at the empty string.
    QTest::newRow("only blanks") << QByteArray(" \t") + utf8(0x3000) + utf8(0xA0) << QByteArray();
    // These blanks take two or three bytes in UTF-8, so a trim that looks at single bytes would
    // miss them. U+0085 and U+FEFF count as white space here too.
    const char32_t spaces[] = {0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                               0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    // Two blanks at the front show that trimming repeats rather than removing a single character;
    // the one between x and y must stay.
    for (char32_t space : spaces) {
        const QByteArray s = utf8(space);
        QTest::addRow("U+%04X at both ends, kept inside", unsigned(space))
            << s + s + "x" + s + "y" + s << QByteArray("x") + s + "y";
    }
    // Characters whose UTF-8 resembles white space but is not.
    QTest::newRow("zero width space") << utf8(0x200B) + "x" + utf8(0x200B) << utf8(0x200B) + "x" + utf8(0x200B);
    QTest::newRow("mongolian vowel separator") << "x" + utf8(0x180E) << "x" + utf8(0x180E);
    // U+1000 is E1 80 80 and U+3000 is E3 80 80, so a backward scan has to compare the whole
    // sequence and not just its last bytes.
    QTest::newRow("U+1000 ends like U+3000") << " x" + utf8(0x1000) << "x" + utf8(0x1000);
    // U+20A0 is E2 82 A0. Cutting at a final A0 would leave half a character behind.
    QTest::newRow("U+20A0 ends like U+00A0") << utf8(0x20A0) + " " << utf8(0x20A0);
    // A0 and 85 are blanks as code points, but as single bytes they are not valid UTF-8 and are
    // left alone.
    QTest::newRow("lone bytes kept") << QByteArray("\xA0x\x85") << QByteArray("\xA0x\x85");
}

void DocValuesTest::trimmedRemovesWhiteSpace()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(trimmed(view(text))), expected);
}

// The accepted form is an optional sign, decimal digits with an optional dot and exponent, or
// exactly NaN or Infinity, with white space allowed around the whole. Values out of range are
// still valid: they become infinity or zero with the sign kept, and do not count as unreadable.
void DocValuesTest::readReal_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto ok = [](const char* name, const QByteArray& text, double value) {
        QTest::newRow(name) << text << true << value;
    };
    // The 0.0 only fills the column; readReal's test returns before using it when valid is false.
    auto bad = [](const char* name, const QByteArray& text) {
        QTest::newRow(name) << text << false << 0.0;
    };

    ok("zero", "0", 0.0);
    ok("negative zero", "-0", -0.0);
    ok("plus sign", "+1.5", 1.5);
    ok("no fraction digits", "1.", 1.0);
    ok("no integral digits", "-.5e1", -5.0);
    ok("exponent", "1e3", 1000.0);
    ok("upper-case exponent", "1E-3", 0.001);
    ok("leading zeros", "007", 7.0);
    ok("ascii blanks around", "  2.5\t\n", 2.5);
    ok("unicode blanks around", utf8(0xA0) + "2" + utf8(0x3000), 2.0);
    ok("nearest double", "0.1000000000000000055511151231257827", 0.1);
    // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the one
    // with the even significand, 2^53.
    ok("ties to even", "9007199254740993", 9007199254740992.0);
    ok("largest", "1.7976931348623157e308", DBL_MAX);
    ok("smallest subnormal", "4.9e-324", 5e-324);
    ok("NaN", "NaN", nan);
    ok("signed NaN", "-NaN", nan);
    ok("Infinity", "Infinity", inf);
    ok("plus Infinity", " +Infinity ", inf);
    ok("minus Infinity", "-Infinity", -inf);
    ok("overflow", "1e400", inf);
    ok("negative overflow", "-1e400", -inf);
    // DBL_MAX is about 1.79769313486231571e308 and rounding reaches infinity from about
    // 1.79769313486231581e308 on, so this value is just past the limit while the row "largest" is
    // not.
    ok("rounds up to overflow", "1.7976931348623159e308", inf);
    ok("long overflow", "1" + QByteArray(400, '0'), inf);
    // This exponent does not fit in 64 bits, so it must not wrap around while being read.
    ok("huge exponent", "1e99999999999999999999", inf);
    ok("underflow", "1e-400", 0.0);
    ok("negative underflow", "-1e-400", -0.0);
    ok("long underflow", "0." + QByteArray(400, '0') + "1", 0.0);
    ok("huge negative exponent", "1e-99999999999999999999", 0.0);
    // Zero digits decide the result whatever the exponent says; a rule based on the exponent alone
    // would give infinity.
    ok("zero with huge exponent", "0e99999999999999999999", 0.0);
    // The exponent 310 is above the largest decimal exponent of a double, 308, yet seven places
    // behind the dot bring the value down to 1e303. Overflow has to be judged from digits and
    // exponent together.
    ok("small fraction with large exponent", "0.0000001e310", 1e303);

    bad("empty", "");
    bad("blanks", " \t ");
    bad("dot", ".");
    bad("sign", "-");
    bad("exponent only", "e5");
    bad("dot exponent", ".e5");
    bad("missing exponent digits", "1e");
    bad("missing signed exponent digits", "1e+");
    bad("hex", "0x10");
    bad("hex float", "0x1p3");
    // C's strtod accepts this and the next three spellings, as well as hex, so its grammar is
    // wider than the one required here.
    bad("inf", "inf");
    bad("infinity lower-case", "infinity");
    bad("nan lower-case", "nan");
    bad("NAN", "NAN");
    bad("Infinity with tail", "Infinity1");
    bad("two dots", "1.2.3");
    bad("two signs", "+-1");
    bad("double minus", "--1");
    bad("inner blank", "1 2");
    bad("blank after sign", "- 1");
    bad("unit", "12px");
    bad("decimal comma", "1,5");
    bad("digit separator", "1_000");
    bad("fractional exponent", "1e5.5");
    bad("float suffix", "1f");
    bad("arabic-indic digits", utf8(0x661) + utf8(0x662));
    bad("full-width digit", utf8(0xFF11));
    // The length is given because a plain C string would end at the NUL and leave a valid "1". The
    // literal is split so that \0 and 2 are not read as the octal escape \02.
    bad("embedded NUL", QByteArray("1\0" "2", 3));
}

void DocValuesTest::readReal()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);

    // The qualification is needed: inside the class, the plain name finds the test slot readReal
    // before the function from the namespace.
    const std::optional<double> value = DocValues::readReal(view(text));
    QCOMPARE(value.has_value(), valid);
    if (!valid)
        return;
    // NaN compares unequal even to itself, so it needs its own check ahead of the exact
    // comparison.
    if (std::isnan(expected)) {
        QVERIFY(std::isnan(*value));
        return;
    }
    // Exact: no fuzzy comparison, and the sign of zero counts.
    QVERIFY2(*value == expected && std::signbit(*value) == std::signbit(expected),
             qPrintable(QString::number(*value, 'g', 17)));
}

// Stricter than the table for reals: digits with an optional sign and outer white space only.
// "1.0" and "1e3" are refused although their values are whole, and out-of-range input gives no
// value instead of the nearest limit.
void DocValuesTest::readInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");

    auto ok = [](const char* name, const QByteArray& text, qint64 value) {
        QTest::newRow(name) << text << true << value;
    };
    auto bad = [](const char* name, const QByteArray& text) {
        QTest::newRow(name) << text << false << qint64(0);
    };

    ok("zero", "0", 0);
    ok("negative zero", "-0", 0);
    ok("plus sign", "+7", 7);
    ok("blanks around", " 12\n", 12);
    ok("unicode blanks around", utf8(0xFEFF) + "12" + utf8(0x2029), 12);
    ok("leading zero", "01", 1);
    // Leading zeros make this 27 characters long, so overflow cannot be judged by the number of
    // digits.
    ok("many leading zeros", "000000000000000000000000042", 42);
    ok("largest", "9223372036854775807", std::numeric_limits<qint64>::max());
    // The magnitude 2^63 is one more than the largest qint64, so the sign must be taken into
    // account before the range is checked.
    ok("lowest", "-9223372036854775808", std::numeric_limits<qint64>::min());

    bad("above largest", "9223372036854775808");
    bad("below lowest", "-9223372036854775809");
    bad("far too large", "99999999999999999999999");
    bad("fraction", "1.0");
    bad("trailing dot", "1.");
    bad("exponent", "1e3");
    bad("empty", "");
    bad("blank", " ");
    bad("sign only", "-");
    bad("plus only", "+");
    bad("two signs", "+-1");
    bad("hex", "0x1");
    bad("inner blank", "1 2");
    bad("unit", "12px");
    bad("NaN", "NaN");
    bad("full-width digit", utf8(0xFF11));
}

void DocValuesTest::readInt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);

    const std::optional<std::int64_t> value = DocValues::readInt(view(text));
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(qint64(*value), expected);
}

// With nlohmann, map["missing"] on a non-const map adds the key, and on a null turns it into a
// map. member must do neither, which the size and is_null checks confirm after the lookups.
void DocValuesTest::memberNeverInserts()
{
    Json map = Json::parse(R"({"a": 1, "b": null})");
    // The const reference makes the first lookup go through const access; the second uses the
    // mutable map, where an insertion would be possible.
    const Json& constMap = map;
    QVERIFY(member(constMap, "missing") == nullptr);
    QVERIFY(member(map, "missing") == nullptr);
    QCOMPARE(map.size(), std::size_t(2));

    // A present null is found, not mistaken for absence.
    QVERIFY(member(map, "b") != nullptr);
    QVERIFY(member(map, "b")->is_null());

    // The pointer is the member itself, so writing through it changes the map.
    *member(map, "a") = "x";
    QCOMPARE(map["a"], Json("x"));

    // Not a map: nothing is found, and a null does not turn into a map.
    Json null;
    Json list = Json::array({1, 2});
    QVERIFY(member(null, "a") == nullptr);
    QVERIFY(null.is_null());
    // A key that looks like an index does not address a list element.
    QVERIFY(member(list, "0") == nullptr);
    QVERIFY(!memberText(null, "a").has_value());
    QVERIFY(null.is_null());
}

void DocValuesTest::setMemberKeepsPointersIntoValues()
{
    Json element = Json::parse(R"({"id": "p", "children": [{"id": "c", "states": {"0": {}}}]})");
    // child points into the list's own storage and states into that child's. Growing the outer map
    // may move the list value but not the storage it owns, so both pointers must stay good.
    Json* child = &element["children"][0];
    Json* states = &(*child)["states"];
    // Enough new keys to make the map grow several times.
    for (int i = 0; i < 100; ++i)
        setMember(element, "key" + std::to_string(i), i);
    QCOMPARE(&element["children"][0], child);
    QCOMPARE(&(*child)["states"], states);
    QCOMPARE((*child)["id"], Json("c"));

    // An existing key keeps its place; the stored value is returned.
    Json& stored = setMember(element, "id", "q");
    // The returned reference is the stored member itself, which lets callers go on building below
    // it.
    QCOMPARE(&stored, &element["id"]);
    QCOMPARE(element.begin().key(), std::string("id"));
    // The last new key, key99, is still at the end: replacing "id" neither moved it nor added an
    // entry. The size is 100 new keys plus "id" and "children".
    QCOMPARE(element.back(), Json(99));
    QCOMPARE(element.size(), std::size_t(102));

    Json null;
    // Unlike member, setMember does turn a null into a map.
    setMember(null, "a", 1);
    QCOMPARE(null, Json::parse(R"({"a": 1})"));
}

// One member is read three ways. memberText gives text for whatever is present, null included;
// textOr uses its fallback for absent and null; numberOr uses its fallback for everything but JSON
// numbers.
void DocValuesTest::memberReaders_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("text");  // memberText when present
    QTest::addColumn<QByteArray>("orText"); // textOr with the fallback "fb"
    QTest::addColumn<double>("number");     // numberOr with the fallback -1

    QTest::newRow("absent") << QByteArray("{}") << false << QByteArray() << QByteArray("fb") << -1.0;
    QTest::newRow("null") << QByteArray(R"({"k": null})") << true << QByteArray("null") << QByteArray("fb") << -1.0;
    // An empty string is a value of its own, so textOr returns it and not the fallback.
    QTest::newRow("empty text") << QByteArray(R"({"k": ""})") << true << QByteArray() << QByteArray() << -1.0;
    QTest::newRow("numeric text is not a number") << QByteArray(R"({"k": "12"})") << true << QByteArray("12")
                                                  << QByteArray("12") << -1.0;
    QTest::newRow("integer") << QByteArray(R"({"k": 12})") << true << QByteArray("12") << QByteArray("12") << 12.0;
    QTest::newRow("negative integer") << QByteArray(R"({"k": -3})") << true << QByteArray("-3") << QByteArray("-3")
                                      << -3.0;
    QTest::newRow("real") << QByteArray(R"({"k": 2.5})") << true << QByteArray("2.5") << QByteArray("2.5") << 2.5;
    QTest::newRow("whole real") << QByteArray(R"({"k": 3.0})") << true << QByteArray("3.0") << QByteArray("3.0")
                                << 3.0;
    QTest::newRow("boolean") << QByteArray(R"({"k": true})") << true << QByteArray("true") << QByteArray("true")
                             << -1.0;
    QTest::newRow("list value") << QByteArray(R"({"k": [1]})") << true << QByteArray("[1]") << QByteArray("[1]")
                                << -1.0;
    // The lookup does not reach into list elements, even when the only one has the key.
    QTest::newRow("container is a list") << QByteArray(R"([{"k": 1}])") << false << QByteArray()
                                         << QByteArray("fb") << -1.0;
    QTest::newRow("container is text") << QByteArray(R"("k")") << false << QByteArray() << QByteArray("fb") << -1.0;
}

void DocValuesTest::memberReaders()
{
    QFETCH(QByteArray, container);
    QFETCH(bool, present);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, orText);
    QFETCH(double, number);

    const Json map = parse(container);
    const std::optional<std::string> memberValue = memberText(map, "k");
    QCOMPARE(memberValue.has_value(), present);
    if (present)
        QCOMPARE(QByteArray::fromStdString(*memberValue), text);
    QCOMPARE(QByteArray::fromStdString(textOr(map, "k", "fb")), orText);
    QCOMPARE(numberOr(map, "k", -1), number);
}

// The two readings are not opposites. attributeOn is false only when the member's text is exactly
// "0", so absence, false and null all count as on; isFlag accepts nothing but a JSON true.
void DocValuesTest::flagsAndAttributes_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<bool>("on");   // attributeOn(attributes, "Visible")
    QTest::addColumn<bool>("flag"); // isFlag(member(attributes, "Visible"))

    QTest::newRow("absent") << QByteArray("{}") << true << false;
    QTest::newRow("text 0") << QByteArray(R"({"Visible": "0"})") << false << false;
    QTest::newRow("integer 0") << QByteArray(R"({"Visible": 0})") << false << false;
    // The comparison is on text, not on value: the real reads "0.0", which differs from "0".
    QTest::newRow("real 0 reads 0.0") << QByteArray(R"({"Visible": 0.0})") << true << false;
    QTest::newRow("text 0 with blank") << QByteArray(R"({"Visible": " 0"})") << true << false;
    QTest::newRow("text 00") << QByteArray(R"({"Visible": "00"})") << true << false;
    QTest::newRow("false") << QByteArray(R"({"Visible": false})") << true << false;
    QTest::newRow("null") << QByteArray(R"({"Visible": null})") << true << false;
    QTest::newRow("true") << QByteArray(R"({"Visible": true})") << true << true;
    QTest::newRow("text true is no flag") << QByteArray(R"({"Visible": "true"})") << true << false;
    QTest::newRow("integer 1 is no flag") << QByteArray(R"({"Visible": 1})") << true << false;
    QTest::newRow("attributes not a map") << QByteArray(R"(["Visible"])") << true << false;
}

void DocValuesTest::flagsAndAttributes()
{
    QFETCH(QByteArray, attributes);
    QFETCH(bool, on);
    QFETCH(bool, flag);

    const Json map = parse(attributes);
    QCOMPARE(attributeOn(map, "Visible"), on);
    // For an absent member or a container that is no map, member returns nullptr, and isFlag has
    // to take that as false.
    QCOMPARE(isFlag(member(map, "Visible")), flag);
}

// The walk visits a map, then the maps in its "children" list, then the next sibling. Other
// entries of a list are passed over, and "children" is followed only when it is a list, so the
// text "none" and the map under "b" lead nowhere.
void DocValuesTest::forEachElementVisitsInDocumentOrder()
{
    Json elements = Json::parse(R"([
        {"id": "a", "children": [
            {"id": "a1", "children": [{"id": "a1x"}, 7, {"id": "a1y", "children": "none"}]},
            null,
            {"id": "a2", "children": []}
        ]},
        "not an element",
        {"id": "b", "children": {"id": "hidden in a map"}},
        {"id": "c"}
    ])");
    QStringList order;
    DocValues::forEachElement(elements, [&order](Json& element) {
        // The id is read before the map grows. The walk must look up "children" after this
        // callback returns, since a pointer taken earlier would dangle.
        order << QString::fromStdString(textOr(element, "id", ""));
        // Growing the visited map moves its members, "children" among them.
        for (int i = 0; i < 50; ++i)
            element["extra" + std::to_string(i)] = i;
    });
    QCOMPARE(order.join(','), QStringLiteral("a,a1,a1x,a1y,a2,b,c"));
    // Growth made three levels down is found in the original document, so the callback got the
    // elements themselves and not copies.
    QCOMPARE(elements[0]["children"][0]["children"][0]["extra49"], Json(49));

    Json notAList = Json::parse(R"({"id": "x"})");
    int visits = 0;
    DocValues::forEachElement(notAList, [&visits](Json&) { ++visits; });
    QCOMPARE(visits, 0);
}

void DocValuesTest::jsonCopyIsDeepAndEqual()
{
    Json original = Json::parse(R"({"pages": [{"id": "a", "n": -3, "u": 7, "r": 1.5, "t": true, "z": null,
                                              "elements": [{"children": [[], {}]}]}], "empty": {}})");
    Json copy = DocValues::jsonCopy(original);
    QCOMPARE(copy, original);
    // Equality alone treats 3 and 3.0 as the same number. The written text tells them apart, so it
    // also confirms that number kinds were kept.
    QCOMPARE(copy.dump(), original.dump());
    // Writing to the copy and then reading the original shows that nested values are not shared.
    copy["pages"][0]["id"] = "b";
    QCOMPARE(original["pages"][0]["id"], Json("a"));

    // Numbers that JSON text cannot hold come back as null, as they would
    // after writing and reading the text.
    Json odd = Json::object();
    DocValues::setMember(odd, "nan", std::nan(""));
    DocValues::setMember(odd, "inf", std::numeric_limits<double>::infinity());
    DocValues::setMember(odd, "ok", 2.5);
    QCOMPARE(DocValues::jsonCopy(odd), Json::parse(R"({"nan": null, "inf": null, "ok": 2.5})"));
}

// Builds list, map, list and so on, 200,000 maps deep, copies it and walks down the copy. Building
// and walking use loops, so the nesting is no burden on the stack in the test's own code.
void DocValuesTest::jsonCopyOfDeepNesting()
{
    // Deeper than any call stack would follow under the sanitizers.
    constexpr int kDepth = 200000;
    Json root = Json::array();
    Json* tip = &root;
    for (int level = 0; level < kDepth; ++level) {
        tip->push_back(Json::object());
        // setMember returns the new inner list, which becomes the next tip. The containers above
        // are not added to again, so the pointer stays valid.
        tip = &DocValues::setMember(tip->back(), "children", Json::array());
    }
    tip->push_back("leaf");
    const Json copy = DocValues::jsonCopy(root);
    const Json* walk = &copy;
    int depth = 0;
    // Each round goes one map deeper. The innermost list holds the text "leaf" and not a map,
    // which ends the loop with depth equal to kDepth.
    while (walk->is_array() && !walk->empty() && walk->front().is_object()) {
        walk = DocValues::member(walk->front(), "children");
        ++depth;
    }
    QCOMPARE(depth, kDepth);
    QCOMPARE(walk->front(), Json("leaf"));
}

QTEST_GUILESS_MAIN(DocValuesTest)
#include "doc_values_test.moc"
