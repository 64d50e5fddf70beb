// Peer text in log lines: control and reordering characters escaped, long
// texts cut; and the per-peer rate limit with its count of held-back lines.

#include <QTest>

#include <chrono>

#include "common/peer_log.h"

class PeerLogTest : public QObject {
    Q_OBJECT

private slots:
    void printable_data();
    void printable();
    void printableBytes();
    void rateLimitPerKey();
    void rateLimitWindowAndKeys();
};

void PeerLogTest::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "STOR a.vede" << 200 << "STOR a.vede";
    QTest::newRow("NUL, ESC, CR, LF, DEL")
        << QString::fromUtf8("a\0b\x1b[2Jc\r\nd\x7f", 12) << 200 << "a\\x00b\\x1b[2Jc\\x0d\\x0ad\\x7f";
    QTest::newRow("C1 control") << QString(QChar(0x9b)) + "31m" << 200 << "\\x9b31m";
    QTest::newRow("bidi override and line separator")
        << QString(QChar(0x202e)) + "txt" + QChar(0x2028) << 200 << "\\u{202e}txt\\u{2028}";
    QTest::newRow("backslash doubled") << "C:\\x00" << 200 << "C:\\\\x00";
    QTest::newRow("letters beyond ASCII stay") << QString::fromUtf8("Küche ✓ 😀") << 200 << QString::fromUtf8("Küche ✓ 😀");
    QTest::newRow("cut") << "abcdefgh" << 3 << "abc…(5 more)";
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << 200 << "\\u{d800}";
}

void PeerLogTest::printable()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    QCOMPARE(PeerLog::printable(text, maxChars), expected);
}

void PeerLogTest::printableBytes()
{
    QCOMPARE(PeerLog::printable(QByteArray("USER \x01\xff", 7)), QString::fromUtf8("USER \\x01\xef\xbf\xbd"));
    // A megabyte is not decoded whole to show 10 characters of it.
    const QByteArray flood(1 << 20, 'A');
    const QString shown = PeerLog::printable(flood, 10);
    QVERIFY2(shown.startsWith("AAAAAAAAAA…(") && shown.size() < 40, qPrintable(shown));
}

void PeerLogTest::rateLimitPerKey()
{
    PeerLog::RateLimit limit(3, std::chrono::minutes(1));
    for (int n = 0; n < 3; ++n)
        QVERIFY(limit.allow("10.0.0.5").write);
    for (int n = 0; n < 1000; ++n)
        QVERIFY(!limit.allow("10.0.0.5").write);
    // Another peer has lines of its own.
    const auto other = limit.allow("10.0.0.6");
    QVERIFY(other.write);
    QCOMPARE(other.suppressed, 0u);
    QCOMPARE(PeerLog::RateLimit::suppressedNote(0), QString());
    QCOMPARE(PeerLog::RateLimit::suppressedNote(1000), QStringLiteral(" (1000 similar lines suppressed)"));
}

void PeerLogTest::rateLimitWindowAndKeys()
{
    PeerLog::RateLimit limit(1, std::chrono::milliseconds(30), 4);
    QVERIFY(limit.allow("a").write);
    QVERIFY(!limit.allow("a").write);
    QVERIFY(!limit.allow("a").write);
    // A new window writes again, with the count of what was held back.
    QTest::qWait(40);
    const auto again = limit.allow("a");
    QVERIFY(again.write);
    QCOMPARE(again.suppressed, 2u);
    // Thousands of keys: only the newest few are remembered; each new one
    // may write (memory stays bounded, the test only shows it keeps going).
    for (int n = 0; n < 5000; ++n)
        QVERIFY(limit.allow(QString::number(n)).write);
}

QTEST_GUILESS_MAIN(PeerLogTest)
#include "peer_log_test.moc"
