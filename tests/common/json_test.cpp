// The player's JSON writer against nlohmann's own dump, and on a thread
// whose stack is too small for a writer that recurses once per level.

#include <iomanip>
#include <sstream>

#include <QTest>

#include "common/json.h"
#include "support/test_util.h"

namespace {

// 1 MB: what Windows gives a program's main thread.
constexpr unsigned kSmallStack = 1024 * 1024;
// Enough for nlohmann's recursive dump of the deepest document.
constexpr unsigned kLargeStack = 256 * 1024 * 1024;

Json decode(const QByteArray& text)
{
    return JsonDecode::decode(text, JsonDecode::Limits{25000, 16u * 1024 * 1024, "a test"});
}

// `{"x":` + `levels` × `[` + `0` + `levels` × `]` + `}`: just under the
// loader's nesting limit for 24,990.
QByteArray deepText(int levels, const QByteArray& open = "[", const QByteArray& close = "]")
{
    return "{\"x\":" + open.repeated(levels) + "0" + close.repeated(levels) + "}";
}

} // namespace

class JsonTest : public QObject {
    Q_OBJECT

private slots:
    void writesWhatDumpWrites_data();
    void writesWhatDumpWrites();
    void badUtf8IsReplacedOrThrows();
    void writesToAStream();
    void deepDocumentsOnASmallStack_data();
    void deepDocumentsOnASmallStack();
};

void JsonTest::writesWhatDumpWrites_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("integer") << QByteArray("5");
    QTest::newRow("string with escapes") << QByteArray(R"("a\"b\\c\n\t\u0001 é 😀")");
    QTest::newRow("reals") << QByteArray("[1.0,2.5,1e300,-0.0,0.1,1e-7,123456789012345678901234]");
    QTest::newRow("integers at the edges") << QByteArray("[18446744073709551615,-9223372036854775808,0]");
    QTest::newRow("empty map") << QByteArray("{}");
    QTest::newRow("empty list") << QByteArray("[]");
    QTest::newRow("empty containers inside") << QByteArray(R"({"a":{},"b":[],"c":[{},[]]})");
    QTest::newRow("order kept") << QByteArray(R"({"z":1,"a":{"y":[true,false,null],"b":"x"},"m":[[1,[2,[3]]],{"k":{}}]})");
    QTest::newRow("keys that need escaping") << QByteArray(R"({"a\"b":1,"\n":2,"Ж":3,"":4})");
    QTest::newRow("nested a little") << deepText(30, "[{\"k\":", "}]");
}

void JsonTest::writesWhatDumpWrites()
{
    QFETCH(QByteArray, text);
    const Json value = Json::parse(text.toStdString());
    QCOMPARE(JsonText::dump(value), value.dump());
    QCOMPARE(JsonText::dump(value, JsonText::Layout::Pretty), value.dump(2));
    std::string appended = "prefix";
    JsonText::write(value, appended);
    QCOMPARE(appended, "prefix" + value.dump());
}

void JsonTest::badUtf8IsReplacedOrThrows()
{
    const Json value = {{"k", std::string("a\xFF" "b")}, {std::string("\xC3"), 1}};
    QCOMPARE(JsonText::dump(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
    QVERIFY_THROWS_EXCEPTION(Json::type_error, JsonText::dump(value, JsonText::Layout::Pretty, false));
}

void JsonTest::writesToAStream()
{
    const Json value = Json::parse(R"({"a":[1,{"b":"c"}],"d":2.0})");
    std::ostringstream out;
    JsonText::write(value, out, JsonText::Layout::Pretty);
    std::ostringstream reference;
    reference << std::setw(2) << value;
    QCOMPARE(out.str(), reference.str());
}

void JsonTest::deepDocumentsOnASmallStack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("lists") << deepText(24990);
    QTest::newRow("maps") << deepText(24990, "{\"k\":", "}");
    QTest::newRow("maps and lists") << deepText(12490, "[{\"k\":", "}]");
}

void JsonTest::deepDocumentsOnASmallStack()
{
    QFETCH(QByteArray, text);
    // The reference: nlohmann's recursive writer, given all the stack it needs.
    std::string compact;
    QString failure = TestUtil::runWithStack(kLargeStack, [&] { compact = decode(text).dump(); });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Decoding, both layouts and freeing the value again, all within 1 MB.
    std::string ourCompact;
    std::string ourPretty;
    failure = TestUtil::runWithStack(kSmallStack, [&] {
        const Json value = decode(text);
        ourCompact = JsonText::dump(value);
        std::ostringstream out;
        JsonText::write(value, out, JsonText::Layout::Pretty);
        ourPretty = out.str();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(ourCompact.size(), compact.size());
    QVERIFY(ourCompact == compact);

    // The pretty form holds the same value, indented no deeper than the
    // bound: a few megabytes rather than the gigabyte of full indentation.
    QVERIFY2(ourPretty.size() < 16u * 1024 * 1024, qPrintable(QString::number(ourPretty.size())));
    QVERIFY(ourPretty.find("\n" + std::string(JsonText::kMaxIndentLevels * 2 + 1, ' ')) == std::string::npos);
    std::string reparsed;
    failure = TestUtil::runWithStack(kLargeStack, [&] {
        reparsed = decode(QByteArray::fromStdString(ourPretty)).dump();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(reparsed == compact);
}

QTEST_GUILESS_MAIN(JsonTest)
#include "json_test.moc"
