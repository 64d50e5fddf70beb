// The address the player announces: the scoring tables, the choice over a
// listing of interfaces, and the same choice on real interfaces that the
// test makes in its own network namespace (veth pairs named like a panel's
// adapters), answered over UDP by the discovery responder.

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QTest>

#include "services/network/network_utils.h"
#include "services/network/udp_discovery.h"
#include "support/task_util.h"
#include "support/test_util.h"

using Address = NetworkUtils::InterfaceAddress;
using Addresses = std::vector<Address>;
// Tests the choice of the announced address from the inside out. The tables first pin the score of
// an address and the bonus of an interface name, then choose() is given made-up listings in which
// the two add up. The last test creates real interfaces, expects the same result from
// deviceNetworkInfo() and asks the discovery responder for it over UDP. Registering the vector as
// a metatype lets a whole listing be one column of a data table.
Q_DECLARE_METATYPE(Addresses)

class NetworkUtilsTest : public QObject {
    Q_OBJECT

private slots:
    void scores_data();
    void scores();
    void interfaceBonus_data();
    void interfaceBonus();
    void choice_data();
    void choice();
    void hintsAreTheDevicesOwnTexts();
    void realInterfacesInThisNamespace();
};

void NetworkUtilsTest::scores_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("privateLan");
    QTest::addColumn<int>("score");
    QTest::newRow("192.168") << "192.168.1.20" << true << 100;
    QTest::newRow("172.16") << "172.16.0.1" << true << 85;
    QTest::newRow("172.31") << "172.31.255.1" << true << 85;
    // 172.15 and 172.32 are the neighbours just outside the private range 172.16 to 172.31, so
    // they pin both of its ends.
    QTest::newRow("172.15") << "172.15.0.1" << false << 20;
    QTest::newRow("172.32") << "172.32.0.1" << false << 20;
    // The second part, 20, would be in range, but with three parts instead of four this is not
    // taken as a private address.
    QTest::newRow("172 short") << "172.20.1" << false << 20;
    // Private like the rest of 10.x, but scored 5 instead of 60, so an ordinary LAN address beside
    // it wins.
    QTest::newRow("emulator") << "10.0.2.15" << true << 5;
    QTest::newRow("10") << "10.1.2.3" << true << 60;
    QTest::newRow("public") << "8.8.8.8" << false << 20;
}

void NetworkUtilsTest::scores()
{
    QFETCH(QString, ip);
    QFETCH(bool, privateLan);
    QFETCH(int, score);
    QCOMPARE(NetworkUtils::_isPrivateLan(ip), privateLan);
    QCOMPARE(NetworkUtils::_scoreIp(ip), score);
}

void NetworkUtilsTest::interfaceBonus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bonus");
    QTest::newRow("wlan0") << "wlan0" << 25;
    QTest::newRow("Wi-Fi") << "Wi-Fi" << 25;
    QTest::newRow("Wireless LAN") << "Wireless LAN adapter" << 25;
    QTest::newRow("eth0") << "eth0" << 20;
    QTest::newRow("enp3s0") << "enp3s0" << 20;
    // Ignoring case, this name contains both "vet" and "ethernet"; the Ethernet bonus of 20 has to
    // win.
    QTest::newRow("vEthernet before vet") << "vEthernet (Default Switch)" << 20;
    QTest::newRow("rmnet0") << "rmnet0" << -30;
    QTest::newRow("ccmni1") << "ccmni1" << -30;
    QTest::newRow("VirtualBox") << "VirtualBox Host-Only" << -20;
    // The letters are v, i, r, b, so the penalty that VirtualBox gets does not apply and the bonus
    // stays 0.
    QTest::newRow("virbr0 has no \"virt\"") << "virbr0" << 0;
    QTest::newRow("lo") << "lo" << 0;
}

void NetworkUtilsTest::interfaceBonus()
{
    QFETCH(QString, name);
    QFETCH(int, bonus);
    QCOMPARE(NetworkUtils::_ifaceBonus(name), bonus);
}

void NetworkUtilsTest::choice_data()
{
    QTest::addColumn<Addresses>("addresses");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QStringList>("lanIps");
    QTest::addColumn<bool>("emulator");
    QTest::addColumn<QString>("hint"); // "emulator", "no-lan" or empty

    // wlan0 gets 100 + 25 = 125 and eth0 60 + 20 = 80, so the order of the listing is reversed.
    QTest::newRow("Wi-Fi over Ethernet")
        << Addresses{{"eth0", "10.0.0.7"}, {"wlan0", "192.168.0.5"}} << "192.168.0.5"
        << QStringList{"192.168.0.5", "10.0.0.7"} << false << "";
    QTest::newRow("vEthernet scores 105")
        << Addresses{{"vEthernet (Default Switch)", "172.20.16.1"}, {"Ethernet", "10.0.0.7"}} << "172.20.16.1"
        << QStringList{"172.20.16.1", "10.0.0.7"} << false << "";
    QTest::newRow("mobile data is no LAN")
        << Addresses{{"rmnet0", "10.12.0.3"}} << "127.0.0.1" << QStringList{} << false << "no-lan";
    // eth0 and eth1 would reach 20 + 20 = 40, more than the mobile address above, and are still
    // left out: a score does not make up for an address outside the private ranges.
    QTest::newRow("outside the private ranges")
        << Addresses{{"eth0", "172.15.0.1"}, {"eth1", "172.32.0.1"}, {"eth2", "169.254.3.4"}, {"lo", "127.0.0.1"},
                     {"eth3", "fe80::1"}}
        << "127.0.0.1" << QStringList{} << false << "no-lan";
    // The emulator address becomes primary but is not counted among the LAN addresses.
    QTest::newRow("only the emulator")
        << Addresses{{"eth0", "10.0.2.15"}} << "10.0.2.15" << QStringList{} << true << "emulator";
    // One real LAN address is enough to clear both the emulator flag and the hint.
    QTest::newRow("emulator beside a LAN")
        << Addresses{{"eth0", "10.0.2.15"}, {"wlan0", "192.168.1.9"}} << "192.168.1.9"
        << QStringList{"192.168.1.9"} << false << "";
    QTest::newRow("equal scores keep their order, duplicates once")
        << Addresses{{"eth1", "192.168.2.2"}, {"eth0", "192.168.1.1"}, {"eth2", "192.168.2.2"}} << "192.168.2.2"
        << QStringList{"192.168.2.2", "192.168.1.1"} << false << "";
    QTest::newRow("nothing") << Addresses{} << "127.0.0.1" << QStringList{} << false << "no-lan";
}

void NetworkUtilsTest::choice()
{
    QFETCH(Addresses, addresses);
    QFETCH(QString, primary);
    QFETCH(QStringList, lanIps);
    QFETCH(bool, emulator);
    QFETCH(QString, hint);
    const DeviceNetworkInfo info = NetworkUtils::choose(addresses);
    QCOMPARE(info.primaryIp, primary);
    QCOMPARE(info.lanIps, lanIps);
    QCOMPARE(info.isEmulator, emulator);
    // No hint means an empty optional, not an empty string. The row holds only a key, since the
    // texts themselves are checked in hintsAreTheDevicesOwnTexts().
    const std::optional<QString> expectedHint = hint == "emulator" ? std::optional(NetworkUtils::emulatorHint())
                                                : hint == "no-lan" ? std::optional(NetworkUtils::noLanHint())
                                                                   : std::nullopt;
    QCOMPARE(info.hint, expectedHint);
}

void NetworkUtilsTest::hintsAreTheDevicesOwnTexts()
{
    // Compared as UTF-8 bytes. The literal is split before "Fi" because F is a hex digit and would
    // otherwise be read as part of the escape in front of it.
    QCOMPARE(NetworkUtils::noLanHint().toUtf8(),
             QByteArray("\xd0\x9d\xd0\xb5\xd1\x82 LAN IP. \xd0\x9f\xd0\xbe\xd0\xb4\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\xd0\xb8"
                        "\xd1\x82\xd0\xb5 Wi\xe2\x80\x91" "Fi \xd0\xb8\xd0\xbb\xd0\xb8 \xd0\xba\xd0\xb0\xd0\xb1\xd0\xb5\xd0\xbb\xd1\x8c."));
    QCOMPARE(NetworkUtils::emulatorHint(),
             QString::fromUtf8("С ПК (эмулятор): adb forward tcp:2121 tcp:2121\nFTP: 127.0.0.1:2121"));
}

// Runs in a network namespace of its own (tests/CMakeLists.txt), where only
// the interfaces made here exist.
void NetworkUtilsTest::realInterfacesInThisNamespace()
{
    // Gives the tool's error output, or an empty string when it exits with 0, so the steps below
    // can stop at the first failure and report its text.
    const auto ip = [](const QStringList& arguments) {
        const TestUtil::ProcessResult result = TestUtil::run(QStringLiteral("ip"), arguments);
        return result.exitCode == 0 ? QString() : QString::fromUtf8(result.err);
    };
    // veth pairs: this kernel may have no dummy interfaces.
    for (const auto& [name, peer, address] : {std::tuple{"wlan0", "peer0", "192.168.0.5/24"},
                                              std::tuple{"eth0", "peer1", "10.0.0.7/24"},
                                              std::tuple{"rmnet0", "peer2", "10.12.0.3/24"}}) {
        QString error = ip({"link", "add", name, "type", "veth", "peer", "name", peer});
        if (error.isEmpty())
            error = ip({"addr", "add", address, "dev", name});
        if (error.isEmpty())
            error = ip({"link", "set", name, "up"});
        // A veth end has a carrier only while its peer is up too. The peers get no IPv4 address,
        // so they add none to the choice.
        if (error.isEmpty())
            error = ip({"link", "set", peer, "up"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The scores are 125 for wlan0, 80 for eth0 and 30 for rmnet0, which is left out as in the
    // mobile data row.
    const DeviceNetworkInfo info = TaskUtil::await(NetworkUtils::deviceNetworkInfo());
    QCOMPARE(info.primaryIp, QStringLiteral("192.168.0.5"));
    QCOMPARE(info.lanIps, QStringList({"192.168.0.5", "10.0.0.7"}));
    QCOMPARE(info.hint, std::nullopt);

    // On its fixed port, answering with that address.
    UdpDiscovery discovery;
    // Must finish before the question is sent, because a datagram to a port nobody has bound is
    // lost and is not sent again here.
    TaskUtil::await(discovery.start());
    QUdpSocket asker;
    // Port 0 lets the system pick a free port, to which the answer returns. The loopback interface
    // has to be up for this.
    QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
    asker.writeDatagram("WHO ARE YOU KRO-E\r\n", QHostAddress::LocalHost, UdpDiscovery::defaultPort);
    // Keeps the event loop running while it waits, so socket events are still handled.
    QTRY_VERIFY(asker.hasPendingDatagrams());
    QCOMPARE(asker.receiveDatagram().data(), QByteArray(R"({"ip_address":"192.168.0.5"})"));
}

QTEST_GUILESS_MAIN(NetworkUtilsTest)
#include "network_utils_test.moc"
