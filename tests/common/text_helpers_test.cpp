// The byte-level text rules every reader shares: "px" removal.

#include <QtTest>

#include "common/text_helpers.h"

class TextHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void withoutPx_data();
    void withoutPx();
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

QTEST_GUILESS_MAIN(TextHelpersTest)
#include "text_helpers_test.moc"
