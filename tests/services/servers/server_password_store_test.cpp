// Server passwords on a machine without protected storage (no Secret
// Service on the session bus): they are kept for this run only, the log
// says so, and nothing is written in clear.

#include <QSettings>
#include <QTest>

#include "services/servers/project_server_registry.h"
#include "services/servers/server_password_store.h"
#include "support/log_capture.h"
#include "support/task_util.h"

class ServerPasswordStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordsAreKeptForThisRunOnly();

private:
    std::unique_ptr<LogCapture> _log;
};

void ServerPasswordStoreTest::initTestCase()
{
    // No bus at all: read before the first use of the keychain.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kro-e-test-bus");
    _log = std::make_unique<LogCapture>(QStringLiteral("[TCP client]"));
}

void ServerPasswordStoreTest::passwordsAreKeptForThisRunOnly()
{
    QVERIFY(!TaskUtil::await(ServerPasswordStore::write("10.0.0.1", "hidden words")));
    QCOMPARE(TaskUtil::await(ServerPasswordStore::read("10.0.0.1")), std::optional<QString>("hidden words"));
    QVERIFY2(_log->anyStartsWith("[TCP client] no protected storage for the password of 10.0.0.1 ("),
             qPrintable(_log->lines().join('\n')));
    QVERIFY(_log->lines().join('\n').contains("must be entered again after a restart"));
    QVERIFY(!_log->lines().join('\n').contains("hidden words"));
    TaskUtil::await(ServerPasswordStore::remove("10.0.0.1"));
    QCOMPARE(TaskUtil::await(ServerPasswordStore::read("10.0.0.1")), std::optional<QString>());

    // Through the registry: the entry is saved, its password is not.
    ProjectServerRegistry registry;
    TaskUtil::await(registry.addServer("10.9.9.9", "root", "hidden words"));
    QCOMPARE(registry.configFor("10.9.9.9")->password, QString("hidden words"));
    QCOMPARE(QSettings().value(ProjectServerRegistry::serversKey).toString(),
             QString(R"([{"host":"10.9.9.9","login":"root"}])"));
    QVERIFY(!QSettings().allKeys().join(' ').contains("hidden"));
    // Another registry of this run still knows it.
    ProjectServerRegistry again;
    TaskUtil::await(again.ensureLoaded());
    QCOMPARE(again.configFor("10.9.9.9")->password, QString("hidden words"));
}

QTEST_GUILESS_MAIN(ServerPasswordStoreTest)
#include "server_password_store_test.moc"
