// The discovery responder on a real UDP socket: who gets an answer, what it
// says, and what is dropped without a word.

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QTest>

#include "services/network/udp_discovery.h"
#include "support/task_util.h"

// One responder serves all the cases, on a port the system picks in initTestCase(). Its address
// source counts its calls and puts the count into the address, so an answer shows which call
// produced it. The count runs on from case to case, so cases compare against its value at their
// start and not against fixed numbers.
class UdpDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void questions_data();
    void questions();
    void eachAskerGetsItsOwnAnswer();
    void eachQuestionChoosesTheAddressAfresh();
    void aSecondStartKeepsTheSocket();

private:
    // The answers `asker` received: once `expected` of them are in (however
    // long a busy machine takes), and whatever else came `settleMs` later.
    static QList<QByteArray> answers(QUdpSocket& asker, int expected, int settleMs = 300);
    UdpDiscovery _discovery;
    int _choices = 0;
};

void UdpDiscoveryTest::initTestCase()
{
    _discovery.setAddressSource([this]() -> QCoro::Task<QString> {
        ++_choices;
        co_return QStringLiteral("192.168.7.%1").arg(_choices);
    });
    // Port 0 asks for any free port, so the real number is known only once the start has finished.
    TaskUtil::await(_discovery.start(0));
    QVERIFY(_discovery.port() != 0);
}

QList<QByteArray> UdpDiscoveryTest::answers(QUdpSocket& asker, int expected, int settleMs)
{
    QList<QByteArray> received;
    // Empties the socket on each call and reports whether enough has come, so it serves both as
    // the wait's condition and as the final sweep.
    const auto take = [&] {
        while (asker.hasPendingDatagrams())
            received.append(asker.receiveDatagram().data());
        return received.size() >= expected;
    };
    // Too few after the wait fails in the caller's comparison.
    QTest::qWaitFor(take, 10000);
    // With `expected` at 0 the wait above ends at once, and this pause is the only time in which
    // an unwanted answer can turn up.
    QTest::qWait(settleMs);
    take();
    return received;
}

void UdpDiscoveryTest::questions_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("answered");
    QTest::newRow("exact") << QByteArray("WHO ARE YOU KRO-E") << true;
    QTest::newRow("CR LF after it") << QByteArray("WHO ARE YOU KRO-E\r\n") << true;
    QTest::newRow("blanks and tabs around") << QByteArray(" \tWHO ARE YOU KRO-E\t\n") << true;
    QTest::newRow("lower case") << QByteArray("who are you kro-e") << false;
    QTest::newRow("more words") << QByteArray("WHO ARE YOU KRO-E?") << false;
    // The byte 0xff never occurs in valid UTF-8.
    QTest::newRow("malformed UTF-8") << QByteArray("WHO ARE YOU KRO-E\xff") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The length is given because the text would otherwise end at the NUL: 11 characters, the NUL
    // and 5 more make 17.
    QTest::newRow("NUL inside") << QByteArray("WHO ARE YOU\0KRO-E", 17) << false;
}

void UdpDiscoveryTest::questions()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, answered);
    QUdpSocket asker;
    QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
    asker.writeDatagram(payload, QHostAddress::LocalHost, _discovery.port());
    const QList<QByteArray> got = answers(asker, answered ? 1 : 0);
    QCOMPARE(got.size(), answered ? 1 : 0);
    if (answered) {
        // Compact JSON, one member, no line break.
        QVERIFY(QRegularExpression(R"(^\{"ip_address":"192\.168\.7\.\d+"\}$)").match(QString::fromUtf8(got[0])).hasMatch());
    }
}

void UdpDiscoveryTest::eachAskerGetsItsOwnAnswer()
{
    QUdpSocket first, second;
    QVERIFY(first.bind(QHostAddress::LocalHost, 0) && second.bind(QHostAddress::LocalHost, 0));
    first.writeDatagram("WHO ARE YOU KRO-E", QHostAddress::LocalHost, _discovery.port());
    // Both questions are out before either answer is awaited. Replies mixed up between the askers
    // would show as none for one and two for the other.
    second.writeDatagram("WHO ARE YOU KRO-E", QHostAddress::LocalHost, _discovery.port());
    QCOMPARE(answers(first, 1).size(), 1);
    // No settling time is needed here, since the call before has already waited.
    QCOMPARE(answers(second, 1, 0).size(), 1);
}

void UdpDiscoveryTest::eachQuestionChoosesTheAddressAfresh()
{
    QUdpSocket asker;
    QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
    const int before = _choices;
    for (int i = 0; i < 3; ++i)
        asker.writeDatagram("WHO ARE YOU KRO-E", QHostAddress::LocalHost, _discovery.port());
    const QList<QByteArray> got = answers(asker, 3);
    QCOMPARE(got.size(), 3);
    QCOMPARE(_choices, before + 3);
    // If the count stood at 4, the answers carry 5, 6 and 7, and the last to arrive must name
    // 192.168.7.7.
    QCOMPARE(got.last(), UdpDiscovery::answer(QStringLiteral("192.168.7.%1").arg(_choices)));
    QCOMPARE(UdpDiscovery::answer(QStringLiteral("10.0.0.7")), QByteArray(R"({"ip_address":"10.0.0.7"})"));
}

void UdpDiscoveryTest::aSecondStartKeepsTheSocket()
{
    const quint16 port = _discovery.port();
    // Asking for port 0 again would normally bring a different port, so an unchanged number shows
    // that the first socket is still in use.
    TaskUtil::await(_discovery.start(0));
    QCOMPARE(_discovery.port(), port);
}

// No window is involved, so an application object without a GUI is enough to run the event loop.
QTEST_GUILESS_MAIN(UdpDiscoveryTest)
#include "udp_discovery_test.moc"
