// What one peer can make the FTP server spend, on a real listener on
// 127.0.0.1 with the limits made small: connections per address and in all,
// data connections, replies a peer never reads, commands cut at any byte,
// password guesses from many connections, and what peers' text does to the
// log. Other addresses of the loopback block (127.0.0.2, ...) play other
// hosts.

#include <memory>
#include <vector>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "services/network/ftp_server.h"
#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

const QString kFloodPeer = QStringLiteral(KRO_SOURCE_DIR "/tests/services/network/ftp_flood_peer.py");
const QString kPassword = QStringLiteral("right-one");

// A control connection from a given address of the loopback block.
class Client {
public:
    explicit Client(quint16 port, const char* from = "127.0.0.1")
    {
        _socket.bind(QHostAddress(QString::fromLatin1(from)), 0);
        _socket.connectToHost(QHostAddress::LocalHost, port);
        // The system completes the connection whether or not the server
        // has taken it yet.
        (void)QTest::qWaitFor([&] { return _socket.state() != QAbstractSocket::ConnectingState
                                           && _socket.state() != QAbstractSocket::HostLookupState; }, 10000);
    }

    void send(const QByteArray& bytes)
    {
        _socket.write(bytes);
        _socket.flush();
    }
    // Waits for `text` in what the server has said so far.
    bool hear(const QByteArray& text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _heard.contains(text);
        }, timeoutMs);
    }
    bool closed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _socket.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }
    // Waits for the first line; true when it is the greeting.
    bool greeted(int timeoutMs = 10000)
    {
        (void)QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _heard.contains("\r\n") || _socket.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
        return _heard.startsWith("220 ");
    }
    // True when the server lets it in, false when it says no.
    bool logIn(const QString& password = kPassword)
    {
        send("USER root\r\nPASS " + password.toUtf8() + "\r\n");
        (void)QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _heard.contains("230 ") || _heard.contains("530 ");
        }, 10000);
        return _heard.contains("230 ");
    }
    // Waits until `text` has come `times` times.
    bool hearTimes(const QByteArray& text, qsizetype times, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] {
            _heard += _socket.readAll();
            return _heard.count(text) >= times;
        }, timeoutMs);
    }
    const QByteArray& heard() const { return _heard; }
    QTcpSocket& socket() { return _socket; }

private:
    QTcpSocket _socket;
    QByteArray _heard;
};

// The memory this process holds. Under AddressSanitizer freed memory waits
// in a quarantine and stays resident, so there the live heap is what counts.
#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
qint64 memoryInUse() { return qint64(__sanitizer_get_current_allocated_bytes()); }
#else
qint64 memoryInUse() { return TestUtil::residentBytes(0); }
#endif

FtpPeerLimits::Limits quickLogins()
{
    FtpPeerLimits::Limits limits;
    limits.loginDelay = 1ms;
    limits.maxLoginDelay = 5ms;
    return limits;
}

} // namespace

class FtpServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void connectionsPastALimitAreClosedAtOnce_data();
    void connectionsPastALimitAreClosedAtOnce();
    void dataConnectionsAreLimitedForAllSessions();
    void aPeerThatNeverReadsIsCutOff();
    void aReplyPastTheUnsentBoundEndsTheSession();
    void aCommandCutAtEveryByteIsUnderstoodWhole();
    void bytesWithoutALineEndDoNotKeepASession();
    void guessesFromManyConnectionsLockTheAddress();
    void aLockedAddressIsRefusedUntilTheLockoutEnds_data();
    void aLockedAddressIsRefusedUntilTheLockoutEnds();
    void peersTextIsEscapedAndRateLimitedInTheLog();

private:
    // A server of its own for each test, on a free port of 127.0.0.1.
    void startServer(FtpPeerLimits::Limits limits, FtpSession::Settings settings = {});
    quint16 port() const { return _server->serverPort(); }

    QTemporaryDir _root;
    std::unique_ptr<FtpServer> _server;
    std::unique_ptr<LogCapture> _capture;
    LogCapture& _log() { return *_capture; }
};

void FtpServerTest::initTestCase()
{
    // Made here: the test library installs its own handler first.
    _capture = std::make_unique<LogCapture>(QStringLiteral("[FTP]"));
}

void FtpServerTest::init()
{
    _server.reset();
    _log().clear();
}

void FtpServerTest::startServer(FtpPeerLimits::Limits limits, FtpSession::Settings settings)
{
    settings.password = kPassword;
    _server = std::make_unique<FtpServer>(NotifyingPhysicalFileOperations(_root.path()),
                                          [settings] { return settings; }, limits);
    QVERIFY(_server->listen(QHostAddress::LocalHost, 0));
}

void FtpServerTest::connectionsPastALimitAreClosedAtOnce_data()
{
    QTest::addColumn<QStringList>("held");      // addresses of the connections the server takes
    QTest::addColumn<QString>("refused");       // the address of one more
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("total");
    QTest::newRow("per address") << QStringList{"127.0.0.1", "127.0.0.1", "127.0.0.1"} << "127.0.0.1" << 3 << 10;
    QTest::newRow("in all") << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"} << "127.0.0.5" << 3
                            << 4;
}

void FtpServerTest::connectionsPastALimitAreClosedAtOnce()
{
    QFETCH(QStringList, held);
    QFETCH(QString, refused);
    QFETCH(int, perAddress);
    QFETCH(int, total);
    FtpPeerLimits::Limits limits = quickLogins();
    limits.sessionsPerAddress = perAddress;
    limits.sessions = total;
    startServer(limits);

    std::vector<std::unique_ptr<Client>> clients;
    for (const QString& address : held) {
        clients.push_back(std::make_unique<Client>(port(), qPrintable(address)));
        QVERIFY(clients.back()->hear("220 "));
    }
    QVERIFY(clients.front()->logIn());
    // Twenty more from the same address: each is told and closed at once,
    // and the log has a few lines for all of them.
    for (int i = 0; i < 20; ++i) {
        Client late(port(), qPrintable(refused));
        QVERIFY(late.closed());
        QVERIFY2(late.heard().startsWith("421 "), late.heard().constData());
    }
    const qsizetype logged = _log().lines().filter(QStringLiteral("[FTP] connection from %1 refused").arg(refused)).size();
    QVERIFY2(logged >= 1 && logged <= 5, qPrintable(_log().lines().join('\n')));
    // The sessions already there go on.
    clients.front()->send("NOOP\r\n");
    QVERIFY(clients.front()->hear("200 NOOP ok"));
    // One leaves: the next one is taken.
    clients.back().reset();
    QVERIFY(QTest::qWaitFor([&] {
        Client next(port(), qPrintable(refused));
        return next.greeted();
    }, 10000));
}

void FtpServerTest::dataConnectionsAreLimitedForAllSessions()
{
    FtpPeerLimits::Limits limits = quickLogins();
    limits.dataConnections = 2;
    startServer(limits);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(port()));
        QVERIFY(clients.back()->logIn());
    }
    clients[0]->send("PASV\r\n");
    QVERIFY(clients[0]->hear("227 "));
    clients[1]->send("EPSV\r\n");
    QVERIFY(clients[1]->hear("229 "));
    clients[2]->send("PASV\r\n");
    QVERIFY(clients[2]->hear("425 Too many data connections"));
    // A port given up makes room.
    clients[0]->send("ABOR\r\n");
    QVERIFY(clients[0]->hear("225 "));
    clients[2]->send("PASV\r\n");
    QVERIFY(clients[2]->hear("227 "));
}

void FtpServerTest::aPeerThatNeverReadsIsCutOff()
{
    FtpSession::Settings settings;
    settings.idleLimit = 500ms;
    settings.closingLimit = 200ms;
    startServer(quickLogins(), settings);
    const qint64 before = memoryInUse();
    qint64 peak = before;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&peak] { peak = std::max(peak, memoryInUse()); });
    sampler.start(20);

    // 20 MB of FEAT would have the server answer with 450 MB.
    const TestUtil::ProcessResult run =
        TestUtil::runServing("/usr/bin/python3", {kFloodPeer, QString::number(port()), QString::number(20 << 20)}, 120000);
    sampler.stop();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    QVERIFY2(result.value("closed").toBool(), run.out.constData());
    QVERIFY2(peak - before < 32 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(peak - before)));
    // And the server still serves.
    Client next(port());
    QVERIFY(next.logIn());
}

void FtpServerTest::aReplyPastTheUnsentBoundEndsTheSession()
{
    startServer(quickLogins());
    // STAT of a folder whose listing is larger than the bound.
    const QString folder = QDir(_root.path()).filePath("many");
    QDir().mkpath(folder);
    const QString longName(200, QLatin1Char('n'));
    const qint64 needed = FtpSession::kMaxUnsentBytes / 200 + 1;
    for (qint64 i = 0; i < needed; ++i)
        TestUtil::writeFile(QDir(folder).filePath(longName + QString::number(i)), QByteArray());
    Client client(port());
    QVERIFY(client.logIn());
    client.send("STAT many\r\n");
    QVERIFY(client.closed());
    QVERIFY(!client.heard().contains("213"));
    QVERIFY2(_log().anyStartsWith(QStringLiteral("[FTP] 127.0.0.1 does not read its replies")),
             qPrintable(_log().lines().join('\n')));
    QDir(folder).removeRecursively();
}

void FtpServerTest::aCommandCutAtEveryByteIsUnderstoodWhole()
{
    startServer(quickLogins());
    Client client(port());
    QVERIFY(client.logIn());
    client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Each byte its own write, and the server reads each before the next
    // comes: "ü" and "ß" are cut between their two bytes.
    const QByteArray line = QStringLiteral("MKD Küche Straße\r\n").toUtf8();
    for (const char byte : line) {
        client.send(QByteArray(1, byte));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QVERIFY2(client.hear(QStringLiteral("257 \"/Küche Straße\" created").toUtf8()), client.heard().constData());
    QVERIFY(QFileInfo(QDir(_root.path()).filePath(QStringLiteral("Küche Straße"))).isDir());
    QDir(QDir(_root.path()).filePath(QStringLiteral("Küche Straße"))).removeRecursively();
}

void FtpServerTest::bytesWithoutALineEndDoNotKeepASession()
{
    FtpSession::Settings settings;
    settings.idleLimit = 1000ms;
    startServer(quickLogins(), settings);
    Client client(port());
    QVERIFY(client.logIn());
    // A byte every 100 ms, never a whole command: closed at the idle limit.
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&client] { client.send("N"); });
    trickle.start(100);
    QVERIFY(client.closed(15000));
    QVERIFY2(client.heard().contains("421 Idle time-out"), client.heard().constData());
}

void FtpServerTest::guessesFromManyConnectionsLockTheAddress()
{
    FtpPeerLimits::Limits limits = quickLogins();
    limits.failuresBeforeLockout = 5;
    limits.lockout = std::chrono::hours(1);
    startServer(limits);
    // Thirty connections at once, each guessing once and leaving before it
    // hears the answer.
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i < 30; ++i) {
        guessers.push_back(std::make_unique<Client>(port(), "127.0.0.2"));
        QVERIFY(guessers.back()->hear("220 "));
    }
    for (std::size_t i = 0; i < guessers.size(); ++i) {
        guessers[i]->send("USER root\r\nPASS guess" + QByteArray::number(qulonglong(i)) + "\r\n");
        guessers[i]->socket().disconnectFromHost();
    }
    QVERIFY(QTest::qWaitFor([&] { return _log().anyStartsWith(QStringLiteral("[FTP] 127.0.0.2 locked out")); }, 10000));
    // Locked once, after five refusals: the other guesses were not tried.
    QCOMPARE(_log().lines().filter(QStringLiteral("locked out")),
             QStringList{QStringLiteral("[FTP] 127.0.0.2 locked out for 3600 s after 5 refused passwords")});
    // The right password is refused there now; another host logs in.
    Client locked(port(), "127.0.0.2");
    locked.send("USER root\r\nPASS " + kPassword.toUtf8() + "\r\n");
    QVERIFY(locked.hear("530 Login incorrect"));
    Client other(port(), "127.0.0.3");
    QVERIFY(other.logIn());
}

void FtpServerTest::aLockedAddressIsRefusedUntilTheLockoutEnds_data()
{
    QTest::addColumn<int>("lockoutMs");
    QTest::addColumn<bool>("waitForTheEnd");
    QTest::newRow("while locked") << 3600 * 1000 << false;
    QTest::newRow("once it has ended") << 300 << true;
}

void FtpServerTest::aLockedAddressIsRefusedUntilTheLockoutEnds()
{
    QFETCH(int, lockoutMs);
    QFETCH(bool, waitForTheEnd);
    FtpPeerLimits::Limits limits = quickLogins();
    limits.failuresBeforeLockout = 3;
    limits.lockout = std::chrono::milliseconds(lockoutMs);
    startServer(limits);
    Client guesser(port());
    for (int i = 0; i < 3; ++i) {
        guesser.send("USER root\r\nPASS wrong\r\n");
        QVERIFY(guesser.hearTimes("530 Login incorrect", i + 1));
    }
    if (!waitForTheEnd) {
        guesser.send("USER root\r\nPASS " + kPassword.toUtf8() + "\r\n");
        QVERIFY(guesser.hearTimes("530 Login incorrect", 4));
        QVERIFY(!guesser.heard().contains("230 "));
        return;
    }
    // Let in once it is over.
    QVERIFY(QTest::qWaitFor([&] {
        Client again(port());
        return again.logIn();
    }, 20000));
}

void FtpServerTest::peersTextIsEscapedAndRateLimitedInTheLog()
{
    startServer(quickLogins());
    Client client(port());
    QVERIFY(client.hear("220 "));
    // A user name with an escape sequence and a carriage return, a secret
    // password, fifty commands of control characters, and a password sent
    // where a command belongs.
    client.send("USER ro\x1b[2Jot\rforged\r\nPASS s3cret-guess\r\n");
    QVERIFY(client.hear("530 Login incorrect"));
    client.send("s3cret-typed\r\n");
    for (int i = 0; i < 50; ++i)
        client.send("\x1b[2J\r\n");
    QVERIFY(client.hearTimes("530 Please log in", 51));
    const QStringList lines = _log().lines();
    for (const QString& line : lines) {
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("s3cret"), Qt::CaseInsensitive), qPrintable(line));
    }
    QVERIFY2(lines.contains(QStringLiteral("[FTP] login refused for user ro\\x1b[2Jot\\x0dforged from 127.0.0.1")),
             qPrintable(lines.join('\n')));
    const QStringList refused = lines.filter(QStringLiteral(" before login from 127.0.0.1 refused"));
    QVERIFY2(refused.size() >= 2 && refused.size() <= 5, qPrintable(lines.join('\n')));
    QCOMPARE(refused[0], QStringLiteral("[FTP] command a word of 12 characters before login from 127.0.0.1 refused"));
    QCOMPARE(refused[1], QStringLiteral("[FTP] command \"\\x1b[2J\" before login from 127.0.0.1 refused"));
}

QTEST_GUILESS_MAIN(FtpServerTest)
#include "ftp_server_test.moc"
