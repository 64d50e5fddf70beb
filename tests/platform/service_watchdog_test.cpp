// The messages a service manager gets from the player: READY=1 and, when
// the manager asked for a watchdog (WATCHDOG_USEC, WATCHDOG_PID), WATCHDOG=1
// from the event loop of the thread that started the feeder. They go to a
// datagram socket of the test's own, named by NOTIFY_SOCKET.

#include <unistd.h>

#include <QTest>
#include <QThread>

#include "platform/service_manager.h"
#include "platform/service_watchdog.h"
#include "support/notify_socket.h"

namespace {

const QByteArray kWatchdog = "WATCHDOG=1";
const char* const kVariables[] = {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"};

} // namespace

class ServiceWatchdogTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void feedsFromTheEventLoop_data();
    void feedsFromTheEventLoop();
    void sendsNothingUnasked_data();
    void sendsNothingUnasked();
    void readyReachesTheManager();
};

void ServiceWatchdogTest::cleanup()
{
    for (const char* name : kVariables)
        qunsetenv(name);
}

void ServiceWatchdogTest::feedsFromTheEventLoop_data()
{
    QTest::addColumn<QByteArray>("pid");
    QTest::newRow("for this process") << QByteArray::number(::getpid());
    // The kiosk session takes WATCHDOG_PID (cage's) out of the player's
    // environment: then the watchdog is meant for whoever reads it.
    QTest::newRow("for no process in particular") << QByteArray();
}

void ServiceWatchdogTest::feedsFromTheEventLoop()
{
    QFETCH(QByteArray, pid);
    NotifySocket manager;
    QVERIFY(manager.isValid());
    qputenv("NOTIFY_SOCKET", manager.path());
    qputenv("WATCHDOG_USEC", "200000");
    if (!pid.isEmpty())
        qputenv("WATCHDOG_PID", pid);

    QObject owner;
    ServiceWatchdog* watchdog = ServiceWatchdog::startIfRequested(&owner);
    QVERIFY(watchdog);
    // Half the manager's interval.
    QCOMPARE(watchdog->interval(), std::chrono::milliseconds(100));
    // The first message goes at once, the next ones from the event loop.
    QCOMPARE(manager.messages(), QList<QByteArray>{kWatchdog});
    QTRY_VERIFY(manager.count(kWatchdog) >= 4);

    // While the loop is stuck nothing is sent, however long it is stuck:
    // that is what lets the manager end a frozen player.
    const qsizetype before = manager.count(kWatchdog);
    QThread::msleep(3 * 100);
    QCOMPARE(manager.count(kWatchdog), before);
    // And it goes on once the loop runs again.
    QTRY_VERIFY(manager.count(kWatchdog) > before);
    // Only watchdog messages.
    QCOMPARE(manager.messages().count(), manager.count(kWatchdog));
}

void ServiceWatchdogTest::sendsNothingUnasked_data()
{
    QTest::addColumn<QByteArray>("usec"); // empty: unset
    QTest::addColumn<QByteArray>("pid");  // empty: unset
    QTest::newRow("no watchdog asked for") << QByteArray() << QByteArray();
    QTest::newRow("a watchdog for another process") << QByteArray("200000") << QByteArray("1");
    QTest::newRow("an interval of nothing") << QByteArray("0") << QByteArray();
    QTest::newRow("an interval that is no number") << QByteArray("soon") << QByteArray();
}

void ServiceWatchdogTest::sendsNothingUnasked()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    NotifySocket manager;
    QVERIFY(manager.isValid());
    qputenv("NOTIFY_SOCKET", manager.path());
    if (!usec.isEmpty())
        qputenv("WATCHDOG_USEC", usec);
    if (!pid.isEmpty())
        qputenv("WATCHDOG_PID", pid);

    QObject owner;
    QCOMPARE(ServiceWatchdog::startIfRequested(&owner), nullptr);
    QCOMPARE(ServiceManager::watchdogIntervalUsec(), std::uint64_t(0));
    // The first message would have gone at once.
    QVERIFY(manager.messages().isEmpty());
    QVERIFY(owner.children().isEmpty());
}

void ServiceWatchdogTest::readyReachesTheManager()
{
    // Started by hand: no manager, nothing sent, nothing fails.
    QVERIFY(!ServiceManager::notify("READY=1"));

    NotifySocket manager;
    QVERIFY(manager.isValid());
    qputenv("NOTIFY_SOCKET", manager.path());
    QVERIFY(ServiceManager::notify("READY=1"));
    QCOMPARE(manager.messages(), QList<QByteArray>{"READY=1"});

    // A manager that went away: the message is lost, the player goes on.
    qputenv("NOTIFY_SOCKET", manager.path() + ".gone");
    QVERIFY(!ServiceManager::notify("READY=1"));
}

QTEST_GUILESS_MAIN(ServiceWatchdogTest)
#include "service_watchdog_test.moc"
