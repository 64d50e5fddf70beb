// The player's client for a project server against a real server socket on
// the server port, in this test's own network: lists however the stream
// cuts them (also inside a character), the update request on the wire,
// statuses, reconnecting, the bound on an endless message, floods of line
// feeds and of bad messages, disposal while connecting, keep-alive on the
// connection, and peers on the port that are no project server.

#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "services/servers/project_server_tcp_client.h"
#include "support/log_capture.h"

namespace {

// Plays both ends of one TCP connection: a fake server accepts the client under test, and each
// test function compares what crossed the wire with the statuses and lists the client reports. The
// fake server lives in the test's own thread, so it accepts and reads only while a test waits in
// QTRY_* or qWait. Replies go out through sendApart or a direct write, and the lists that come
// back are flattened by names into plain strings. Each test function makes its own server and
// client, while the port is fixed, so two listening servers cannot coexist.
constexpr int kReconnectWaitMs = 8000;

const QByteArray kEmptyList = R"({"type":"projects","projects":[]})" "\n";

// A project server: accepts players on 127.0.0.1:7889, keeps what they send.
class FakeServer : public QObject {
public:
    bool listen() { return _server.listen(QHostAddress::LocalHost, ProjectServerTcpClient::port); }
    void close() { _server.close(); }
    QTcpSocket* player() { return _players.isEmpty() ? nullptr : _players.constLast(); }
    int accepted() const { return _accepted; }
    QByteArray heard;
    // Sent to each player as it is accepted, as a project server sends its
    // list.
    QByteArray greeting;

    FakeServer()
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++_accepted;
                _players.append(socket);
                if (!greeting.isEmpty())
                    socket->write(greeting);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { heard += socket->readAll(); });
            }
        });
    }

private:
    QTcpServer _server;
    // Not owned here: the sockets are children of _server and stay valid until it is destroyed,
    // even after they disconnect.
    QList<QTcpSocket*> _players;
    int _accepted = 0;
};

// Sends `segments` one by one, each flushed and given time to arrive alone.
void sendApart(QTcpSocket* socket, const QList<QByteArray>& segments)
{
    for (const QByteArray& segment : segments) {
        socket->write(segment);
        // TCP keeps no write boundaries. Without the flush and the pause, neighbouring segments
        // could reach the client as one read and the cut under test would vanish.
        socket->flush();
        QTest::qWait(30);
    }
}

// One list becomes one string, such as "A.vede=aa,B.vede=bb". An empty MD5 leaves a bare "=" at
// the end.
QString names(const QList<ServerProjectInfo>& list)
{
    QStringList parts;
    for (const ServerProjectInfo& info : list)
        parts.append(info.project + QLatin1Char('=') + info.md5);
    return parts.join(QLatin1Char(','));
}

} // namespace

class ProjectServerTcpClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsArriveHoweverTheStreamIsCut_data();
    void listsArriveHoweverTheStreamIsCut();
    void anUpdateRequestConnectsFirst();
    void aLostServerIsReconnected();
    void aPreviewIsNotRetried();
    void anEndlessMessageEndsTheConnection();
    void disposalWhileConnecting();
    void aNameCutAtAnyByteDecodesWhole_data();
    void aNameCutAtAnyByteDecodesWhole();
    void aListAfterTenMegabytesOfLineFeedsArrives();
    void aFloodOfBadMessagesWritesAFewLogLines();
    void theConnectionIsKeptAlive();
    void aServerThatVanishesIsNoticed();
    void aPeerThatIsNoProjectServerIsNeverConnected_data();
    void aPeerThatIsNoProjectServerIsNeverConnected();

private:
    std::unique_ptr<LogCapture> _log;
};

void ProjectServerTcpClientTest::initTestCase()
{
    // Queued delivery of a signal carrying this list type needs it registered at run time.
    qRegisterMetaType<QList<ServerProjectInfo>>();
    _log = std::make_unique<LogCapture>(QStringLiteral("[TCP client]"));
}

void ProjectServerTcpClientTest::listsArriveHoweverTheStreamIsCut_data()
{
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<QStringList>("lists");
    const QByteArray a = R"({"type":"projects","projects":[{"project":"A.vede","md5":"aa"}]})";
    const QByteArray b = R"({"type":"projects","projects":[{"project":"B.vede","md5":"bb"}]})";
    QTest::newRow("one per line") << QList<QByteArray>{a + "\n" + b + "\r\n"} << QStringList{"A.vede=aa", "B.vede=bb"};
    QTest::newRow("two in one segment, no separator") << QList<QByteArray>{a + b} << QStringList{"A.vede=aa", "B.vede=bb"};
    QTest::newRow("one in three segments")
        << QList<QByteArray>{a.left(10), a.mid(10, 20), a.mid(30)} << QStringList{"A.vede=aa"};
    QTest::newRow("token ends it") << QList<QByteArray>{a + "{0a}", b + "{0A}"} << QStringList{"A.vede=aa", "B.vede=bb"};
    QTest::newRow("token cut in two") << QList<QByteArray>{"xx{0", "A}" + a + "{", "0A}"} << QStringList{"A.vede=aa"};
    QTest::newRow("braces and quotes in a name")
        << QList<QByteArray>{R"({"type":"projects","projects":[{"project":"x}{\"y.vede","md5":""}]})", a}
        << QStringList{"x}{\"y.vede=", "A.vede=aa"};
    QTest::newRow("garbage and other messages between")
        << QList<QByteArray>{a + "\ngarbage ]\n{broken\n", R"({"type":"hello"}[1]{"type":"projects","projects":7})", b}
        << QStringList{"A.vede=aa", "B.vede=bb"};
    QTest::newRow("a character cut between segments")
        << QList<QByteArray>{QByteArray(R"({"type":"projects","projects":[{"project":"Caf)") + "\xc3",
                             QByteArray("\xa9.vede\"}]}\n")}
        << QStringList{QString::fromUtf8("Café.vede=")};
}

void ProjectServerTcpClientTest::listsArriveHoweverTheStreamIsCut()
{
    QFETCH(QList<QByteArray>, segments);
    QFETCH(QStringList, lists);
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QStringList heard;
    QStringList order;
    connect(&client, &ProjectServerTcpClient::projectsReceived, this, [&](const QList<ServerProjectInfo>& list) {
        heard.append(names(list));
        order.append(QStringLiteral("list"));
    });
    connect(&client, &ProjectServerTcpClient::changed, this, [&] { order.append(QStringLiteral("changed")); });
    auto attempt = client.connect(false);
    QTRY_VERIFY(attempt.isReady());
    // Open, but connected only once a list has come.
    QCOMPARE(client.status(), ServerConnectionStatus::connecting);
    QTRY_VERIFY(server.player());
    sendApart(server.player(), segments);
    QTRY_COMPARE(heard, lists);
    QCOMPARE(client.status(), ServerConnectionStatus::connected);
    QTest::qWait(100);
    QCOMPARE(heard, lists);
    QCOMPARE(names(client.projects()), lists.constLast());
    // Every list is followed by a change.
    QVERIFY2(order.join(' ').count("list changed") == lists.size(), qPrintable(order.join(' ')));
}

void ProjectServerTcpClientTest::anUpdateRequestConnectsFirst()
{
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QCOMPARE(client.status(), ServerConnectionStatus::disconnected);
    auto request = client.requestUpdate();
    QTRY_VERIFY(request.isReady());
    QCOMPARE(client.status(), ServerConnectionStatus::connecting);
    QTRY_COMPARE(server.heard, QByteArray("{\"type\":\"update\"}\n"));
    server.player()->write(kEmptyList);
    QTRY_COMPARE(client.status(), ServerConnectionStatus::connected);
    QCOMPARE(server.accepted(), 1);
    QVERIFY(_log->lines().contains(QStringLiteral("[TCP client] connected 127.0.0.1:7889")));
}

void ProjectServerTcpClientTest::aLostServerIsReconnected()
{
    FakeServer server;
    server.greeting = kEmptyList;
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QList<ServerConnectionStatus> statuses;
    connect(&client, &ProjectServerTcpClient::changed, this, [&] { statuses.append(client.status()); });
    // Nobody listens yet: an error with the reason, then another try.
    auto first = client.connect(true);
    QTRY_VERIFY(first.isReady());
    QCOMPARE(client.status(), ServerConnectionStatus::error);
    QVERIFY(client.detail() && !client.detail()->isEmpty());
    QVERIFY(server.listen());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), ServerConnectionStatus::connected, kReconnectWaitMs);
    QTRY_COMPARE(server.accepted(), 1);
    // The server closes: disconnected, then connected again, without an
    // update request of the player's own.
    server.player()->disconnectFromHost();
    QTRY_COMPARE(client.status(), ServerConnectionStatus::disconnected);
    QVERIFY(!client.detail());
    QVERIFY(_log->lines().contains(QStringLiteral("[TCP client] disconnected 127.0.0.1")));
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted(), 2, kReconnectWaitMs);
    QTRY_COMPARE(client.status(), ServerConnectionStatus::connected);
    QCOMPARE(statuses,
             (QList<ServerConnectionStatus>{ServerConnectionStatus::connecting, ServerConnectionStatus::error,
                                            ServerConnectionStatus::connecting, ServerConnectionStatus::connected,
                                            ServerConnectionStatus::disconnected, ServerConnectionStatus::connecting,
                                            ServerConnectionStatus::connected}));
    QVERIFY(server.heard.isEmpty());
}

void ProjectServerTcpClientTest::aPreviewIsNotRetried()
{
    FakeServer server;
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    auto attempt = client.connect(false);
    QTRY_VERIFY(attempt.isReady());
    QCOMPARE(client.status(), ServerConnectionStatus::error);
    // The port opens after the failure, so a retry would now succeed and be counted.
    QVERIFY(server.listen());
    // Has to outlast the client's retry delay, or the checks below would pass with a retry still
    // pending.
    QTest::qWait(6500);
    QCOMPARE(server.accepted(), 0);
    QCOMPARE(client.status(), ServerConnectionStatus::error);
}

void ProjectServerTcpClientTest::anEndlessMessageEndsTheConnection()
{
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QStringList heard;
    connect(&client, &ProjectServerTcpClient::projectsReceived, this,
            [&](const QList<ServerProjectInfo>& list) { heard.append(names(list)); });
    auto attempt = client.connect(true);
    QTRY_VERIFY(attempt.isReady());
    QTRY_VERIFY(server.player());
    // An object that never ends, and a line that never ends.
    QTcpSocket* player = server.player();
    player->write("{\"type\":\"projects\",\"projects\":[{\"project\":\"");
    for (int i = 0; i < 20 && player->state() == QAbstractSocket::ConnectedState; ++i) {
        player->write(QByteArray(64 * 1024, 'x'));
        QTest::qWait(20);
    }
    QTRY_COMPARE(client.status(), ServerConnectionStatus::error);
    QVERIFY(client.detail() && client.detail()->contains(QStringLiteral("without ending a message")));
    QVERIFY(_log->anyStartsWith(QStringLiteral("[TCP client] 127.0.0.1: the server sent ")));
    // As after any error, it comes back, and a proper list goes through.
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted(), 2, kReconnectWaitMs);
    server.player()->write(R"({"type":"projects","projects":[{"project":"A.vede","md5":"aa"}]})" "\n");
    QTRY_COMPARE(heard, QStringList{"A.vede=aa"});
    QCOMPARE(client.status(), ServerConnectionStatus::connected);
}

void ProjectServerTcpClientTest::disposalWhileConnecting()
{
    FakeServer server;
    QVERIFY(server.listen());
    // Disposed before the connection opens: it never connects, reports
    // nothing more, and keeps its status.
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    int changes = 0;
    auto attempt = client.connect(true);
    // Connected after the attempt began, so the change to "connecting" is not counted and anything
    // counted comes later.
    connect(&client, &ProjectServerTcpClient::changed, this, [&] { ++changes; });
    QCOMPARE(client.status(), ServerConnectionStatus::connecting);
    auto disposal = client.dispose();
    QVERIFY(disposal.isReady());
    // The pending attempt must still complete, or whoever awaits it would hang.
    QTRY_VERIFY(attempt.isReady());
    QTest::qWait(200);
    QCOMPARE(client.status(), ServerConnectionStatus::connecting);
    QCOMPARE(changes, 0);
    // After disposal both calls return finished tasks at once and open no connection.
    auto again = client.connect(true);
    QVERIFY(again.isReady());
    auto update = client.requestUpdate();
    QVERIFY(update.isReady());
    QTest::qWait(200);
    QVERIFY(server.heard.isEmpty());

    // Deleted while connecting: the attempt ends quietly.
    auto doomed = std::make_unique<ProjectServerTcpClient>(QStringLiteral("127.0.0.1"));
    auto lost = doomed->connect(true);
    doomed.reset();
    // The task outlives its client, so it must finish without touching the deleted object.
    QTRY_VERIFY(lost.isReady());
}

void ProjectServerTcpClientTest::aNameCutAtAnyByteDecodesWhole_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("a line") << QByteArray("\n");
    QTest::newRow("an object alone") << QByteArray();
}

// Letters of two, three and four bytes and a sequence broken off: however a
// list is cut between two reads, the name is the one the whole message
// decodes to (a decoder that keeps state across reads drops the byte after
// a broken sequence at a cut).
void ProjectServerTcpClientTest::aNameCutAtAnyByteDecodesWhole()
{
    QFETCH(QByteArray, end);
    const QByteArray name = "Z\xc3\xa4l \xe2\x82\xac\xf0\x9f\x98\x80\xe2\xc3\xa9.vede";
    const QByteArray message = R"({"type":"projects","projects":[{"project":")" + name + R"(","md5":"aa"}]})" + end;
    const QStringList expected{QString::fromUtf8(name) + "=aa"};
    FakeServer server;
    QVERIFY(server.listen());
    // One client per cut, all at once: the first parts, a pause that lets
    // each client read them by themselves, then the rest.
    const qsizetype first = message.indexOf(name);
    std::vector<std::unique_ptr<ProjectServerTcpClient>> clients;
    std::vector<QTcpSocket*> players;
    std::vector<QStringList> heard;
    heard.reserve(std::size_t(name.size() + 2));
    for (qsizetype cut = first; cut <= first + name.size() + 1; ++cut) {
        clients.push_back(std::make_unique<ProjectServerTcpClient>(QStringLiteral("127.0.0.1")));
        heard.emplace_back();
        QStringList* into = &heard.back();
        connect(clients.back().get(), &ProjectServerTcpClient::projectsReceived, this,
                [into](const QList<ServerProjectInfo>& list) { into->append(names(list)); });
        auto attempt = clients.back()->connect(false);
        QTRY_VERIFY(attempt.isReady());
        QTRY_COMPARE(server.accepted(), int(clients.size()));
        players.push_back(server.player());
        players.back()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        players.back()->write(message.left(cut));
        players.back()->flush();
    }
    QTest::qWait(100);
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i]->write(message.mid(first + qsizetype(i)));
        players[i]->flush();
    }
    for (std::size_t i = 0; i < heard.size(); ++i)
        QTRY_COMPARE(heard[i], expected);
}

void ProjectServerTcpClientTest::aListAfterTenMegabytesOfLineFeedsArrives()
{
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QStringList heard;
    connect(&client, &ProjectServerTcpClient::projectsReceived, this,
            [&](const QList<ServerProjectInfo>& list) { heard.append(names(list)); });
    auto attempt = client.connect(false);
    QTRY_VERIFY(attempt.isReady());
    QTRY_VERIFY(server.player());
    server.player()->write(QByteArray(10 * 1000 * 1000, '\n'));
    server.player()->write(R"({"type":"projects","projects":[{"project":"A.vede","md5":"aa"}]})" "\n");
    // Every line feed is looked at once; the list behind them all arrives,
    // whatever the machine's speed.
    QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{"A.vede=aa"}, 120000);
    QCOMPARE(client.status(), ServerConnectionStatus::connected);
}

void ProjectServerTcpClientTest::aFloodOfBadMessagesWritesAFewLogLines()
{
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    QStringList heard;
    connect(&client, &ProjectServerTcpClient::projectsReceived, this,
            [&](const QList<ServerProjectInfo>& list) { heard.append(names(list)); });
    auto attempt = client.connect(false);
    QTRY_VERIFY(attempt.isReady());
    QTRY_VERIFY(server.player());
    // Bad messages from a server that has spoken the protocol are skipped.
    server.player()->write(kEmptyList);
    QTRY_COMPARE(client.status(), ServerConnectionStatus::connected);
    heard.clear();
    _log->clear();
    QByteArray flood;
    for (int i = 0; i < 100000; ++i)
        flood += "\x1b[2Jjunk " + QByteArray::number(i) + "\x07\n";
    server.player()->write(flood);
    server.player()->write(R"({"type":"projects","projects":[{"project":"A.vede","md5":"aa"}]})" "\n");
    QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{"A.vede=aa"}, 120000);

    const QStringList lines = _log->lines();
    const auto count = [&lines](const QString& start) {
        return std::count_if(lines.cbegin(), lines.cend(), [&start](const QString& line) { return line.startsWith(start); });
    };
    const auto received = count(QStringLiteral("[TCP client] 127.0.0.1 <- "));
    QVERIFY2(received >= 1 && received <= 5, qPrintable(lines.join('\n')));
    QVERIFY2(count(QStringLiteral("[TCP client] parse error: ")) <= received, qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("[TCP client] 127.0.0.1 <- \\x1b[2Jjunk 0\\x07")));
    for (const QString& line : lines)
        QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar(0x07)), qPrintable(line));
}

// A server that vanishes without a word is found by keep-alive probes with
// these times (the next test sees them work, with shorter ones).
void ProjectServerTcpClientTest::theConnectionIsKeptAlive()
{
#ifndef Q_OS_LINUX
    QSKIP("the probe intervals are set on Linux only");
#else
    FakeServer server;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    auto attempt = client.connect(false);
    QTRY_VERIFY(attempt.isReady());
    const int fd = int(client.socketDescriptor());
    QVERIFY(fd >= 0);
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 6);
    // Data not acknowledged is given up after the same minute.
    QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
#endif
}

// The server goes quiet without closing (its packets no longer arrive: this
// network's loopback goes down): the probes find it gone, the client says
// so and comes back once the server can be reached again.
void ProjectServerTcpClientTest::aServerThatVanishesIsNoticed()
{
#ifndef Q_OS_LINUX
    QSKIP("the probe intervals are set on Linux only");
#else
    const auto loopback = [](const char* state) {
        return QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", state}) == 0;
    };
    FakeServer server;
    server.greeting = kEmptyList;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    client.setKeepAlive(std::chrono::seconds(1), std::chrono::seconds(1), 2);
    auto attempt = client.connect(true);
    QTRY_VERIFY(attempt.isReady());
    QTRY_COMPARE(client.status(), ServerConnectionStatus::connected);
    _log->clear();
    const auto up = qScopeGuard([&] { loopback("up"); });
    QVERIFY(loopback("down"));
    QTRY_VERIFY_WITH_TIMEOUT(client.status() != ServerConnectionStatus::connected, 30000);
    // An error like any other: logged, shown, tried again.
    QVERIFY2(_log->anyStartsWith(QStringLiteral("[TCP client] connection to 127.0.0.1 lost: ")),
             qPrintable(_log->lines().join('\n')));
    QVERIFY(loopback("up"));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), ServerConnectionStatus::connected, 30000);
    QCOMPARE(server.accepted(), 2);
#endif
}

void ProjectServerTcpClientTest::aPeerThatIsNoProjectServerIsNeverConnected_data()
{
    QTest::addColumn<QByteArray>("says");
    QTest::addColumn<QString>("why");
    QTest::newRow("silent") << QByteArray() << QString("no project list within 0.3 s");
    QTest::newRow("another protocol") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << QString("not JSON");
    QTest::newRow("an HTTP answer") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << QString("not JSON");
    QTest::newRow("JSON, but never a list") << QByteArray(R"({"type":"hello"})" "\n") << QString("no project list");
}

void ProjectServerTcpClientTest::aPeerThatIsNoProjectServerIsNeverConnected()
{
    QFETCH(QByteArray, says);
    QFETCH(QString, why);
    FakeServer server;
    server.greeting = says;
    QVERIFY(server.listen());
    ProjectServerTcpClient client(QStringLiteral("127.0.0.1"));
    client.setFirstListTimeout(std::chrono::milliseconds(300));
    QList<ServerConnectionStatus> statuses;
    connect(&client, &ProjectServerTcpClient::changed, this, [&] { statuses.append(client.status()); });
    _log->clear();
    auto attempt = client.connect(true);
    QTRY_VERIFY(attempt.isReady());
    QTRY_COMPARE(client.status(), ServerConnectionStatus::error);
    QVERIFY2(client.detail() && client.detail()->contains(QStringLiteral("does not speak the project-list protocol"))
                 && client.detail()->contains(why),
             qPrintable(client.detail().value_or(QString())));
    QVERIFY(!statuses.contains(ServerConnectionStatus::connected));
    QVERIFY(_log->anyStartsWith(QStringLiteral("[TCP client] 127.0.0.1 does not speak the project-list protocol")));
    QVERIFY(client.projects().isEmpty());
    // Tried again as after any error; a server that sends a list is
    // connected.
    server.greeting = R"({"type":"projects","projects":[{"project":"A.vede","md5":"aa"}]})" "\n";
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted(), 2, kReconnectWaitMs);
    QTRY_COMPARE(client.status(), ServerConnectionStatus::connected);
    QVERIFY(!client.detail());
    QCOMPARE(names(client.projects()), QString("A.vede=aa"));
}

QTEST_GUILESS_MAIN(ProjectServerTcpClientTest)
#include "project_server_tcp_client_test.moc"
