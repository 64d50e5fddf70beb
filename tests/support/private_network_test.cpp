// The private network that tests binding the player's fixed ports run in
// (kro_add_test(... PRIVATE_NETWORK), tests/support/private_network.sh).
// This test runs in one: the fixed ports bind and carry data over the
// loopback, and they are its own. A second private network, made by the same
// wrapper while this one holds every port, binds them all again and cannot
// reach the listeners here; that is what keeps parallel tests, and a player
// running on the machine, apart.

#include <QTest>

#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/test_util.h"

namespace {

// The player's fixed ports.
constexpr quint16 kDiscoveryPort = 7888;      // UDP
constexpr quint16 kNoticePort = 7889;         // TCP
constexpr quint16 kFtpPort = 2121;            // TCP
constexpr quint16 kSingleInstancePort = 47891; // TCP
constexpr quint16 kTcpPorts[] = {kNoticePort, kFtpPort, kSingleInstancePort};

constexpr int kWait = 5000;

const QString kWrapper = QStringLiteral(KRO_SOURCE_DIR "/tests/support/private_network.sh");

// The network namespace of this process, as /proc names it ("net:[...]").
QByteArray ownNetwork()
{
    char target[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/net", target, sizeof target - 1);
    return length > 0 ? QByteArray(target, static_cast<int>(length)) : QByteArray();
}

// What a connection to 127.0.0.1:`port` gives: "connected", "refused", or
// the socket's error text.
QString connectTo(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (socket.waitForConnected(kWait))
        return QStringLiteral("connected");
    return socket.error() == QAbstractSocket::ConnectionRefusedError ? QStringLiteral("refused")
                                                                      : socket.errorString();
}

// Run in a second private network by the test below, while the test holds
// every fixed port in its own: tries to reach each port, then binds it, and
// prints one line for each.
int probe()
{
    QStringList lines{QStringLiteral("started from %1").arg(QString::fromLatin1(qgetenv("KRO_PRIVATE_NETWORK_OUTSIDE")))};
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const quint16 port : kTcpPorts) {
        const QString reached = connectTo(port);
        servers.push_back(std::make_unique<QTcpServer>());
        QTcpServer& server = *servers.back();
        lines << QStringLiteral("tcp %1 %2, %3")
                     .arg(port)
                     .arg(reached, server.listen(QHostAddress::LocalHost, port) ? QStringLiteral("bound")
                                                                                : server.errorString());
    }
    QUdpSocket udp;
    lines << QStringLiteral("udp %1 %2").arg(kDiscoveryPort).arg(udp.bind(QHostAddress::LocalHost, kDiscoveryPort)
                                                                     ? QStringLiteral("bound")
                                                                     : udp.errorString());
    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

} // namespace

class PrivateNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void runsInANetworkOfItsOwn();
    void tcpPortsWorkOverLoopback_data();
    void tcpPortsWorkOverLoopback();
    void udpPortWorksOverLoopback();
    void anotherPrivateNetworkDoesNotCollide();
};

#ifndef Q_MOC_RUN

void PrivateNetworkTest::runsInANetworkOfItsOwn()
{
    const QByteArray outside = qgetenv("KRO_PRIVATE_NETWORK_OUTSIDE");
    QVERIFY2(!outside.isEmpty(), "not started by private_network.sh: see kro_add_test(... PRIVATE_NETWORK)");
    QVERIFY(!ownNetwork().isEmpty());
    QVERIFY2(ownNetwork() != outside, outside.constData());

    // A loopback that is up, and nothing else to reach.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    QCOMPARE(interfaces.size(), 1);
    QVERIFY(interfaces.first().flags().testFlag(QNetworkInterface::IsLoopBack));
    QVERIFY(interfaces.first().flags().testFlag(QNetworkInterface::IsUp));
}

void PrivateNetworkTest::tcpPortsWorkOverLoopback_data()
{
    QTest::addColumn<quint16>("port");
    QTest::newRow("notice 7889") << kNoticePort;
    QTest::newRow("FTP 2121") << kFtpPort;
    QTest::newRow("single instance 47891") << kSingleInstancePort;
}

void PrivateNetworkTest::tcpPortsWorkOverLoopback()
{
    QFETCH(quint16, port);
    QTcpServer server;
    QVERIFY2(server.listen(QHostAddress::LocalHost, port), qPrintable(server.errorString()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kWait));
    QVERIFY(server.waitForNewConnection(kWait));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    QVERIFY(accepted);

    client.write("ping\n");
    QVERIFY(client.waitForBytesWritten(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(accepted->canReadLine(), kWait);
    QCOMPARE(accepted->readLine(), QByteArray("ping\n"));
    accepted->write("pong\n");
    QVERIFY(accepted->waitForBytesWritten(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), kWait);
    QCOMPARE(client.readLine(), QByteArray("pong\n"));
}

void PrivateNetworkTest::udpPortWorksOverLoopback()
{
    QUdpSocket discovery;
    QVERIFY2(discovery.bind(QHostAddress::LocalHost, kDiscoveryPort), qPrintable(discovery.errorString()));

    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(sender.writeDatagram("who is there?", QHostAddress::LocalHost, kDiscoveryPort), qint64(13));
    QTRY_VERIFY_WITH_TIMEOUT(discovery.hasPendingDatagrams(), kWait);
    const QNetworkDatagram datagram = discovery.receiveDatagram();
    QCOMPARE(datagram.data(), QByteArray("who is there?"));
    QCOMPARE(datagram.senderPort(), int(sender.localPort()));
}

void PrivateNetworkTest::anotherPrivateNetworkDoesNotCollide()
{
    // This network holds every fixed port...
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const quint16 port : kTcpPorts) {
        servers.push_back(std::make_unique<QTcpServer>());
        QVERIFY2(servers.back()->listen(QHostAddress::LocalHost, port), qPrintable(servers.back()->errorString()));
    }
    QUdpSocket discovery;
    QVERIFY2(discovery.bind(QHostAddress::LocalHost, kDiscoveryPort), qPrintable(discovery.errorString()));
    // ...so that here they cannot be bound twice...
    QTcpServer second;
    QVERIFY(!second.listen(QHostAddress::LocalHost, kSingleInstancePort));
    QCOMPARE(second.serverError(), QAbstractSocket::AddressInUseError);
    QUdpSocket secondUdp;
    QVERIFY(!secondUdp.bind(QHostAddress::LocalHost, kDiscoveryPort));
    // ...and a listener on the single-instance port is reached.
    QCOMPARE(connectTo(kSingleInstancePort), QStringLiteral("connected"));

    // Another private network reaches none of them and binds them all.
    const TestUtil::ProcessResult probed =
        TestUtil::run(kWrapper, {QCoreApplication::applicationFilePath(), QStringLiteral("--probe")}, {}, 60000);
    QVERIFY2(probed.exitCode == 0, probed.err.constData());
    const QStringList expected{
        QStringLiteral("started from %1").arg(QString::fromLatin1(ownNetwork())),
        QStringLiteral("tcp 7889 refused, bound"),
        QStringLiteral("tcp 2121 refused, bound"),
        QStringLiteral("tcp 47891 refused, bound"),
        QStringLiteral("udp 7888 bound"),
    };
    QCOMPARE(QString::fromUtf8(probed.out).trimmed().split(QLatin1Char('\n')), expected);
}

#endif // Q_MOC_RUN

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--probe"))
        return probe();
    PrivateNetworkTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "private_network_test.moc"
