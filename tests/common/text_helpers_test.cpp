// The byte-level text rules every reader shares: "px" removal, and the
// ASCII-only lower case, white space and hexadecimal digits.

#include <QTest>

#include "common/text_helpers.h"

class TextHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void withoutPx_data();
    void withoutPx();
    void asciiRules();
};

void TextHelpersTest::withoutPx_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("unit") << QByteArray("12px") << QByteArray("12");
    QTest::newRow("anywhere") << QByteArray("px1px0px") << QByteArray("10");
    QTest::newRow("blanks stay") << QByteArray(" 1 px ") << QByteArray(" 1  ");
    QTest::newRow("back to back") << QByteArray("pxpx") << QByteArray("");
    // One pass: the "px" the removal joins together stays.
    QTest::newRow("joined px stays") << QByteArray("1ppxx0") << QByteArray("1px0");
    QTest::newRow("joined px alone") << QByteArray("ppxx") << QByteArray("px");
    QTest::newRow("p and x alone stay") << QByteArray("xp") << QByteArray("xp");
    QTest::newRow("upper case stays") << QByteArray("5PX") << QByteArray("5PX");
    QTest::newRow("multi-byte text") << QByteArray("\xC3\xA9px") << QByteArray("\xC3\xA9");
}

void TextHelpersTest::withoutPx()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(TextHelpers::withoutPx(text.toStdString())), expected);
}

void TextHelpersTest::asciiRules()
{
    // Every byte is tried: bytes of multi-byte characters and letters a
    // locale might add stay out, so a document reads the same on every
    // machine.
    QByteArray spaces;
    QByteArray digits;
    QByteArray lowered;
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (TextHelpers::isAsciiSpace(c))
            spaces += c;
        if (TextHelpers::hexDigitValue(c) >= 0)
            digits += c;
        if (TextHelpers::asciiLower(c) != c)
            lowered += c;
    }
    QCOMPARE(spaces, QByteArray("\t\n\v\f\r "));
    QCOMPARE(digits, QByteArray("0123456789ABCDEFabcdef"));
    QCOMPARE(lowered, QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QCOMPARE(TextHelpers::hexDigitValue('7'), 7);
    QCOMPARE(TextHelpers::hexDigitValue('b'), 11);
    QCOMPARE(TextHelpers::hexDigitValue('F'), 15);
    QCOMPARE(TextHelpers::asciiLower("Center TOP \xC3\x89"), std::string("center top \xC3\x89"));
}

QTEST_GUILESS_MAIN(TextHelpersTest)
#include "text_helpers_test.moc"
