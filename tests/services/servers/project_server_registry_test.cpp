// The saved project servers against a real Secret Service (gnome-keyring on
// a private D-Bus, read back with secret-tool) and a project server socket
// on the server port, in this test's own network: what is stored where, what
// comes back after a restart, sessions and their lists.

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "services/servers/device_project_sync.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_server_tcp_client.h"
#include "services/servers/server_password_store.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

// A project server on 127.0.0.1:7889 that answers every update request with
// its list.
class ListServer : public QObject {
public:
    // The adjacent literals join into one message, so the line feed ends the list on the wire.
    // Every player gets this same text.
    QByteArray list = R"({"type":"projects","projects":[{"project":"Demo.vede","md5":"ab"}]})" "\n";
    int accepted = 0;
    int updates = 0;

    // Gives false when the port is already taken. The port is fixed by the client, so only one
    // such server can listen at a time.
    bool listen() { return _server.listen(QHostAddress::LocalHost, ProjectServerTcpClient::port); }

    ListServer()
    {
        // One signal may stand for several waiting connections, so the loop takes them until
        // nextPendingConnection() returns null.
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++accepted;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray text = socket->readAll();
                    // Requests are counted, not reads: two that arrive in one chunk raise
                    // `updates` by two and get two lists. Searching on from `at + 1` keeps a match
                    // from being found again.
                    for (qsizetype at = text.indexOf("update"); at >= 0; at = text.indexOf("update", at + 1)) {
                        ++updates;
                        socket->write(list);
                    }
                });
            }
        });
    }

private:
    QTcpServer _server;
};

// What the Secret Service holds for `host`, as another program reads it.
QByteArray keyringPassword(const QString& host)
{
    // The attributes must match those the password store saves under. A lookup that exits with an
    // error gives an empty array, which is what the tests expect for a host without an entry.
    const TestUtil::ProcessResult found = TestUtil::runServing(
        "secret-tool", {"lookup", "server", ServerPasswordStore::service, "user", host}, 20000);
    return found.exitCode == 0 ? found.out : QByteArray();
}

QString stored()
{
    return QSettings().value(ProjectServerRegistry::serversKey).toString();
}

void store(const QString& text)
{
    // QSettings objects of one process share their values, so a registry made afterwards reads
    // this text at once, even though this object is a temporary.
    QSettings().setValue(ProjectServerRegistry::serversKey, text);
}

} // namespace

// One ListServer serves all the tests and its counters are never reset, so a test compares them
// with a value it took beforehand. Keyring entries also outlive a test, which is why tests that
// save a password remove the server at their end.
class ProjectServerRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void anAddedServerIsStoredSafelyAndComesBack();
    void addingAgainReplacesTheEntry();
    void storedListsAreReadAsWellAsTheyCanBe_data();
    void storedListsAreReadAsWellAsTheyCanBe();
    void passwordsInClearMoveIntoTheKeyring();
    void removingForgetsTheServerAndItsPassword();
    void listsReachTheDeviceSync();

private:
    std::unique_ptr<LogCapture> _log;
    ListServer _server;
};

void ProjectServerRegistryTest::initTestCase()
{
    // A failure here ends the whole run, so no test goes on without a session bus to reach the
    // keyring through.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "runs under tests/support/private_keyring.sh");
    _log = std::make_unique<LogCapture>(QStringLiteral("[TCP client]"));
    QVERIFY(_server.listen());
}

void ProjectServerRegistryTest::init()
{
    // Runs before every test and every data row. It empties the preferences only; what is in the
    // keyring stays.
    QSettings().clear();
}

void ProjectServerRegistryTest::anAddedServerIsStoredSafelyAndComesBack()
{
    ProjectServerRegistry registry;
    QSignalSpy changed(&registry, &ProjectServerRegistry::changed);
    const int updatesBefore = _server.updates;
    // The spaces around the host are deliberate: the entry, the session and the keyring must all
    // hold the trimmed form.
    TaskUtil::await(registry.addServer(" 127.0.0.1 ", "panel", "s3cret pass"));
    QCOMPARE(registry.servers(), (QList<SavedProjectServer>{{"127.0.0.1", "panel", "s3cret pass"}}));
    QCOMPARE(ProjectServerRegistry::lastIp(), std::optional<QString>("127.0.0.1"));
    QVERIFY(changed.count() >= 1);
    // Connected and asked for the list, which the session now holds.
    QVERIFY(registry.sessionFor("127.0.0.1"));
    // The status turns to connected through events after the call, so it is polled rather than
    // compared once.
    QTRY_COMPARE(registry.sessionFor("127.0.0.1")->client->status(), ServerConnectionStatus::connected);
    QTRY_COMPARE(_server.updates, updatesBefore + 1);
    // projectOnHost() trims the host it is given, while project names must match in case, as the
    // "demo.vede" check shows. sessionFor() takes the host exactly as saved, so the same leading
    // space finds nothing there.
    QTRY_VERIFY(registry.projectOnHost(" 127.0.0.1", "Demo.vede"));
    QCOMPARE(registry.projectOnHost("127.0.0.1", "Demo.vede")->md5, QString("ab"));
    QVERIFY(!registry.projectOnHost("127.0.0.1", "demo.vede"));
    QVERIFY(!registry.projectOnHost("10.0.0.9", "Demo.vede"));
    QVERIFY(!registry.sessionFor(" 127.0.0.1"));

    // The password is in the keyring, not in the preferences.
    QCOMPARE(stored(), QString(R"([{"host":"127.0.0.1","login":"panel"}])"));
    QVERIFY(!QSettings().allKeys().join(' ').contains("s3cret"));
    QCOMPARE(keyringPassword("127.0.0.1"), QByteArray("s3cret pass"));
    QVERIFY(!_log->lines().join('\n').contains("s3cret"));
    // With a keyring there, the player's own file is not used.
    QVERIFY(!QFile::exists(ServerPasswordStore::filePath()));
    QVERIFY(_log->anyStartsWith("[TCP client] server passwords are kept in the protected storage"));

    // A player started again finds it all.
    ProjectServerRegistry restarted;
    // The second registry shares only the preferences and the keyring with the first, so an equal
    // list proves that both were written completely.
    TaskUtil::await(restarted.ensureLoaded());
    QCOMPARE(restarted.servers(), registry.servers());
    QCOMPARE(restarted.configFor(" 127.0.0.1 ")->password, QString("s3cret pass"));
    QVERIFY(!restarted.configFor("127.0.0.2"));
    TaskUtil::await(registry.removeServer("127.0.0.1"));
}

void ProjectServerRegistryTest::addingAgainReplacesTheEntry()
{
    ProjectServerRegistry registry;
    TaskUtil::await(registry.addServer("127.0.0.1", "root", "one"));
    const int acceptedBefore = _server.accepted;
    // Kept for its address alone. The second addServer() replaces the session, so this pointer
    // must not be dereferenced after it.
    const ProjectServerTcpClient* first = registry.sessionFor("127.0.0.1")->client;
    TaskUtil::await(registry.addServer("127.0.0.1", "admin", "two"));
    QCOMPARE(registry.servers(), (QList<SavedProjectServer>{{"127.0.0.1", "admin", "two"}}));
    // A new session: the old client is gone, a new connection was made.
    QVERIFY(registry.sessionFor("127.0.0.1")->client != first);
    // Compared without waiting: the new connection must already be accepted when addServer()
    // completes.
    QCOMPARE(_server.accepted, acceptedBefore + 1);
    QCOMPARE(keyringPassword("127.0.0.1"), QByteArray("two"));
    TaskUtil::await(registry.removeServer("127.0.0.1"));
    // An empty host changes nothing.
    QSignalSpy changed(&registry, &ProjectServerRegistry::changed);
    TaskUtil::await(registry.addServer("   ", "root", "x"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(registry.servers().isEmpty());
}

void ProjectServerRegistryTest::storedListsAreReadAsWellAsTheyCanBe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SavedProjectServer>>("servers");
    using L = QList<SavedProjectServer>;
    QTest::newRow("nothing") << "" << L{};
    QTest::newRow("not JSON") << "[{" << L{};
    QTest::newRow("not a list") << R"({"host":"10.0.0.1"})" << L{};
    // Each element fails differently: a number, a string, an object without a host and one whose
    // host is empty. All are dropped, and the load still succeeds with an empty list.
    QTest::newRow("no usable entry") << R"([1,"x",{"login":"a"},{"host":""}])" << L{};
    // Unreachable in this network: the session stays in error, retrying.
    QTest::newRow("host only") << R"([{"host":"10.9.9.9"}])" << L{{"10.9.9.9", "root", "musodrin"}};
    // The 7 is no object and is dropped. In the other entry 12 becomes "12" and true becomes
    // "true", and the missing password gets the default.
    QTest::newRow("values by their text form")
        << R"([7,{"host":12,"login":true}])" << L{{"12", "true", "musodrin"}};
}

void ProjectServerRegistryTest::storedListsAreReadAsWellAsTheyCanBe()
{
    QFETCH(QString, text);
    QFETCH(QList<SavedProjectServer>, servers);
    store(text);
    ProjectServerRegistry registry;
    QSignalSpy changed(&registry, &ProjectServerRegistry::changed);
    TaskUtil::await(registry.ensureLoaded());
    QCOMPARE(registry.servers(), servers);
    // Listeners are told even when nothing usable was stored.
    QVERIFY(changed.count() >= 1);
    for (const SavedProjectServer& entry : servers)
        QCOMPARE(registry.sessionFor(entry.host)->client->status(), ServerConnectionStatus::error);
    // Loaded once: what is stored later is not read again.
    store("[]");
    TaskUtil::await(registry.ensureLoaded());
    QCOMPARE(registry.servers(), servers);
}

void ProjectServerRegistryTest::passwordsInClearMoveIntoTheKeyring()
{
    // The first entry still carries its password, the second has neither login nor password.
    // Loading rewrites the list: the password leaves the text and the default login is filled in.
    store(R"([{"host":"10.9.9.8","login":"root","password":"old-clear"},{"host":"10.9.9.7"}])");
    ProjectServerRegistry registry;
    TaskUtil::await(registry.ensureLoaded());
    QCOMPARE(registry.configFor("10.9.9.8")->password, QString("old-clear"));
    QCOMPARE(stored(), QString(R"([{"host":"10.9.9.8","login":"root"},{"host":"10.9.9.7","login":"root"}])"));
    QCOMPARE(keyringPassword("10.9.9.8"), QByteArray("old-clear"));
    // The entry that had none keeps the default, without a keyring entry.
    QCOMPARE(registry.configFor("10.9.9.7")->password, QString("musodrin"));
    QCOMPARE(keyringPassword("10.9.9.7"), QByteArray());
    // The stored text no longer has the password by now, so this registry can only get it from the
    // keyring.
    ProjectServerRegistry restarted;
    TaskUtil::await(restarted.ensureLoaded());
    QCOMPARE(restarted.configFor("10.9.9.8")->password, QString("old-clear"));
    TaskUtil::await(registry.removeServer("10.9.9.8"));
}

void ProjectServerRegistryTest::removingForgetsTheServerAndItsPassword()
{
    ProjectServerRegistry registry;
    TaskUtil::await(registry.addServer("127.0.0.1", "root", "gone soon"));
    // A QPointer turns null when its object is deleted, which lets the test watch the client go
    // without owning it.
    QPointer<ProjectServerTcpClient> client = registry.sessionFor("127.0.0.1")->client;
    QSignalSpy changed(&registry, &ProjectServerRegistry::changed);
    TaskUtil::await(registry.removeServer(" 127.0.0.1 "));
    QVERIFY(registry.servers().isEmpty());
    QVERIFY(!registry.sessionFor("127.0.0.1"));
    QTRY_VERIFY(!client);
    QCOMPARE(keyringPassword("127.0.0.1"), QByteArray());
    QCOMPARE(stored(), QString("[]"));
    // A host that is not saved: the list is still written and listeners told.
    store("garbage");
    changed.clear();
    TaskUtil::await(registry.removeServer("10.1.1.1"));
    QCOMPARE(stored(), QString("[]"));
    QCOMPARE(changed.count(), 1);
}

void ProjectServerRegistryTest::listsReachTheDeviceSync()
{
    ProjectServerRegistry registry;
    // The sync is a single shared instance, so the spy must be in place before addServer() starts
    // the connection that brings the list.
    QSignalSpy handled(&DeviceProjectSync::instance(), &DeviceProjectSync::listHandled);
    TaskUtil::await(registry.addServer("127.0.0.1", "root", "pw"));
    QTRY_VERIFY(!handled.isEmpty());
    // The first constFirst() picks the earliest emission, the second its first argument, the host.
    QCOMPARE(handled.constFirst().constFirst().toString(), QString("127.0.0.1"));
    TaskUtil::await(registry.removeServer("127.0.0.1"));
}

QTEST_GUILESS_MAIN(ProjectServerRegistryTest)
#include "project_server_registry_test.moc"
