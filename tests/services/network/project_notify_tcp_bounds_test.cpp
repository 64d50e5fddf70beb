// What one peer can make the notice listener spend, over real sockets from
// 127.0.0.x addresses: connections past the caps are closed at once while a
// good peer is still served (also under a 1,024-descriptor limit against
// 1,100 silent peers in other processes, and after the system had no
// descriptor left), only complete lines keep a connection, a notice after a
// flood of line feeds is handled, a flood of bad lines writes a few log
// lines, and only a few files are looked for at once.

#include <fcntl.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include "services/network/ftp_upload.h"
#include "services/network/project_notify_tcp.h"
#include "support/log_capture.h"
#include "support/task_util.h"
#include "support/test_util.h"

using namespace std::chrono_literals;

namespace {

const QString kFloodPeer = QStringLiteral(KRO_SOURCE_DIR "/tests/services/network/notify_flood_peer.py");

// The lowest descriptor number not in use: the next one the system hands out.
int lowestFreeDescriptor()
{
    int fd = 0;
    while (::fcntl(fd, F_GETFD) != -1)
        ++fd;
    return fd;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Sets this process's soft limit of open files for as long as it lives.
class SoftFileLimit {
public:
    explicit SoftFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = std::min(soft, _saved.rlim_max);
        _ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftFileLimit() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &_saved); }
    bool ok() const { return _ok; }

private:
    rlimit _saved{};
    bool _ok = false;
};

// The last "closed N" a flooding peer reported, 0 before any.
int closedBy(const QByteArray& output)
{
    static const QRegularExpression closed(QStringLiteral("closed (\\d+)\\n"));
    int last = 0;
    for (auto it = closed.globalMatch(QString::fromLatin1(output)); it.hasNext();)
        last = it.next().captured(1).toInt();
    return last;
}

} // namespace

class ProjectNotifyTcpBoundsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectionsPastTheCapsAreClosedAtOnce_data();
    void connectionsPastTheCapsAreClosedAtOnce();
    void underADescriptorLimitSilentPeersLeaveRoomForAGoodOne();
    void outOfDescriptorsTheListenerTakesConnectionsAgain();
    void onlyCompleteLinesKeepAConnection();
    void aNoticeAfterTenMegabytesOfLineFeedsIsHandled();
    void aFloodOfBadLinesWritesAFewLogLines();
    void searchesAreBoundedAndRepeatsJoin();

private:
    // Connected from `source` by the system alone, without this process's
    // event loop: the listener has not taken it yet.
    std::unique_ptr<QTcpSocket> connectNow(const QString& source);
    // Connected from `source` while the event loop runs.
    std::unique_ptr<QTcpSocket> connectFrom(const QString& source);
    void put(const QString& name) { TestUtil::writeFile(QDir(_upload).filePath(name), "{}"); }
    int logged(const QString& start) const;

    std::unique_ptr<ProjectNotifyTcp> _notify;
    QString _upload;
    QStringList _opened;
    int _checks = 0;
    std::unique_ptr<LogCapture> _log;
};

void ProjectNotifyTcpBoundsTest::initTestCase()
{
    _log = std::make_unique<LogCapture>(QStringLiteral("[TCP notify]"));
    _upload = TaskUtil::await(FtpUpload::uploadDir());
}

void ProjectNotifyTcpBoundsTest::init()
{
    QDir(_upload).removeRecursively();
    QVERIFY(QDir().mkpath(_upload));
    put(QStringLiteral("Demo.vede"));
    _opened.clear();
    _checks = 0;
    _log->clear();
    // A listener of each test's own: its rate limits start afresh.
    _notify = std::make_unique<ProjectNotifyTcp>();
    _notify->setSearch(8, 50ms);
    _notify->setOnOpenProject([this](QString path) -> QCoro::Task<> {
        _opened.append(QFileInfo(path).fileName());
        co_return;
    });
    _notify->setOnCheckDevice([this]() -> QCoro::Task<> {
        ++_checks;
        co_return;
    });
    TaskUtil::await(_notify->start(0));
    QVERIFY(_notify->port() != 0);
}

void ProjectNotifyTcpBoundsTest::cleanup()
{
    // Searches end before their listener goes.
    QTRY_COMPARE_WITH_TIMEOUT(_notify->searchCount(), 0, 15000);
    _notify.reset();
}

std::unique_ptr<QTcpSocket> ProjectNotifyTcpBoundsTest::connectNow(const QString& source)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(source), 0))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, _notify->port());
    // The system completes the connection; the listener takes it later.
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

std::unique_ptr<QTcpSocket> ProjectNotifyTcpBoundsTest::connectFrom(const QString& source)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(source), 0))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, _notify->port());
    // While the listener takes connections (the system's queue for them is
    // short); one it closes at once may be unconnected already.
    QElapsedTimer clock;
    clock.start();
    while (socket->state() == QAbstractSocket::ConnectingState || socket->state() == QAbstractSocket::HostLookupState) {
        if (clock.elapsed() > 10000)
            return nullptr;
        QTest::qWait(1);
    }
    if (socket->state() != QAbstractSocket::ConnectedState && socket->error() != QAbstractSocket::RemoteHostClosedError)
        return nullptr;
    return socket;
}

int ProjectNotifyTcpBoundsTest::logged(const QString& start) const
{
    return int(std::count_if(_log->lines().cbegin(), _log->lines().cend(),
                             [&start](const QString& line) { return line.startsWith(start); }));
}

void ProjectNotifyTcpBoundsTest::connectionsPastTheCapsAreClosedAtOnce_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("eachOpens");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("goodPeerServed");
    QTest::newRow("one address past its share") << 1 << ProjectNotifyTcp::connectionsPerAddress + 5
                                                << ProjectNotifyTcp::connectionsPerAddress << true;
    const int addresses = ProjectNotifyTcp::connectionLimit / ProjectNotifyTcp::connectionsPerAddress + 1;
    QTest::newRow("many addresses past the total")
        << addresses << ProjectNotifyTcp::connectionsPerAddress << ProjectNotifyTcp::connectionLimit << false;
}

void ProjectNotifyTcpBoundsTest::connectionsPastTheCapsAreClosedAtOnce()
{
    QFETCH(int, addresses);
    QFETCH(int, eachOpens);
    QFETCH(int, held);
    QFETCH(bool, goodPeerServed);

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int address = 0; address < addresses; ++address) {
        for (int i = 0; i < eachOpens; ++i) {
            silent.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(10 + address)));
            QVERIFY(silent.back());
        }
    }
    // The ones past the caps are closed long before any idle limit.
    const int refused = int(silent.size()) - held;
    const auto closedCount = [&silent] {
        return int(std::count_if(silent.cbegin(), silent.cend(),
                                 [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }));
    };
    QTRY_COMPARE(closedCount(), refused);
    QCOMPARE(_notify->connectionCount(), held);
    // All from one address: five lines, the rest held back.
    QCOMPARE(logged(QStringLiteral("[TCP notify] connection from 127.0.0.")), std::min(refused, 5));

    // A good peer from an address of its own.
    const std::unique_ptr<QTcpSocket> good = connectFrom(QStringLiteral("127.0.0.2"));
    QVERIFY(good);
    if (goodPeerServed) {
        good->write("new project downloaded: Demo.vede\n");
        QTRY_COMPARE(_opened, QStringList{"Demo.vede"});
    } else {
        QTRY_COMPARE(good->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(_opened, QStringList{});
    }
    silent.clear();
    QTRY_COMPARE(_notify->connectionCount(), goodPeerServed ? 1 : 0);
}

void ProjectNotifyTcpBoundsTest::underADescriptorLimitSilentPeersLeaveRoomForAGoodOne()
{
    // What a player started with the usual default has.
    SoftFileLimit limit(1024);
    QVERIFY(limit.ok());

    // 1,100 silent connections from four addresses, from two processes
    // that each stay under the same limit.
    constexpr int kPerProcess = 550;
    std::vector<std::unique_ptr<QProcess>> floods;
    for (const char* sources : {"127.0.0.10,127.0.0.11", "127.0.0.12,127.0.0.13"}) {
        auto flood = std::make_unique<QProcess>();
        flood->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        flood->start(QStringLiteral("python3"),
                     {kFloodPeer, QString::number(_notify->port()), QString::number(kPerProcess), sources});
        QVERIFY(flood->waitForStarted());
        floods.push_back(std::move(flood));
    }
    // Before the listener has taken any of them.
    const int before = openDescriptors();
    const int held = 4 * ProjectNotifyTcp::connectionsPerAddress;
    const int refused = 2 * kPerProcess - held;
    QByteArray said[2];
    const auto closed = [&] {
        for (int i = 0; i < 2; ++i)
            said[i] += floods[i]->readAllStandardOutput();
        return closedBy(said[0]) + closedBy(said[1]);
    };
    QTRY_COMPARE_WITH_TIMEOUT(closed(), refused, 120000);
    QVERIFY2(said[0].contains("connected 550") && said[1].contains("connected 550"), said[0] + said[1]);
    QCOMPARE(_notify->connectionCount(), held);
    QVERIFY2(openDescriptors() < before + held + 16, qPrintable(QString::number(openDescriptors())));
    // A few lines about the refusals, not a thousand.
    QVERIFY2(logged(QStringLiteral("[TCP notify] connection from 127.0.0.1")) <= 4 * 5,
             qPrintable(_log->lines().join('\n')));

    // The process still has descriptors to spare, and a good peer is served.
    QTemporaryFile file;
    QVERIFY(file.open());
    const std::unique_ptr<QTcpSocket> good = connectFrom(QStringLiteral("127.0.0.2"));
    QVERIFY(good);
    good->write("new project downloaded: Demo.vede\n");
    QTRY_COMPARE(_opened, QStringList{"Demo.vede"});

    for (auto& flood : floods) {
        flood->closeWriteChannel();
        QVERIFY(flood->waitForFinished(30000));
    }
    QTRY_COMPARE(_notify->connectionCount(), 1);
}

void ProjectNotifyTcpBoundsTest::outOfDescriptorsTheListenerTakesConnectionsAgain()
{
    // The good peer's connection is made, and its notice sent, while the
    // listener cannot take it: the process has no descriptor to spare.
    const std::unique_ptr<QTcpSocket> good = connectNow(QStringLiteral("127.0.0.2"));
    QVERIFY(good);
    good->write("new project downloaded: Demo.vede\n");
    QVERIFY(good->waitForBytesWritten(5000));
    SoftFileLimit limit{rlim_t(lowestFreeDescriptor())};
    QVERIFY(limit.ok());
    QTRY_VERIFY2(logged(QStringLiteral("[TCP notify] cannot take a connection: ")) == 1,
                 qPrintable(_log->lines().join('\n')));
    QCOMPARE(_opened, QStringList{});

    // Descriptors are free again: the listener tries again by itself.
    limit.restore();
    QTRY_COMPARE(_opened, QStringList{"Demo.vede"});
}

void ProjectNotifyTcpBoundsTest::onlyCompleteLinesKeepAConnection()
{
    constexpr auto kIdle = 300ms;
    _notify->setIdleLimit(kIdle);
    const std::unique_ptr<QTcpSocket> dribbler = connectFrom(QStringLiteral("127.0.0.1"));
    const std::unique_ptr<QTcpSocket> blanker = connectFrom(QStringLiteral("127.0.0.1"));
    const std::unique_ptr<QTcpSocket> talker = connectFrom(QStringLiteral("127.0.0.1"));
    QVERIFY(dribbler && blanker && talker);
    // One byte every 50 ms never makes a line, nor does a line feed every
    // 50 ms make one with text; a line every 50 ms does.
    QTimer tick;
    tick.setInterval(50ms);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (dribbler->state() == QAbstractSocket::ConnectedState)
            dribbler->write("x");
        if (blanker->state() == QAbstractSocket::ConnectedState)
            blanker->write("\n");
        talker->write("notes.txt\n");
    });
    tick.start();
    QTRY_COMPARE_WITH_TIMEOUT(dribbler->state(), QAbstractSocket::UnconnectedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(blanker->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(_log->lines().count(QStringLiteral("[TCP notify] connection from 127.0.0.1 closed: no complete line for 0.3 s")), 2);
    // Three idle limits more, and the talker is still there.
    QTest::qWait(3 * int(kIdle.count()));
    QCOMPARE(talker->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(_notify->connectionCount(), 1);
}

void ProjectNotifyTcpBoundsTest::aNoticeAfterTenMegabytesOfLineFeedsIsHandled()
{
    const std::unique_ptr<QTcpSocket> peer = connectFrom(QStringLiteral("127.0.0.1"));
    QVERIFY(peer);
    peer->write(QByteArray(10 * 1000 * 1000, '\n'));
    peer->write("new project downloaded: Demo.vede\n");
    // Every line feed is looked at once; the notice behind them all is
    // reached, whatever the machine's speed.
    QTRY_COMPARE_WITH_TIMEOUT(_opened, QStringList{"Demo.vede"}, 120000);
    QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(logged(QStringLiteral("[TCP notify] unrecognized")), 0);
}

void ProjectNotifyTcpBoundsTest::aFloodOfBadLinesWritesAFewLogLines()
{
    const std::unique_ptr<QTcpSocket> peer = connectFrom(QStringLiteral("127.0.0.1"));
    QVERIFY(peer);
    QByteArray flood;
    for (int i = 0; i < 100000; ++i)
        flood += "\x1b[2Jjunk " + QByteArray::number(i) + "\x07\r\n";
    peer->write(flood);
    // Lines are handled in order: once this one is, all before it were.
    peer->write("check device\n");
    QTRY_COMPARE_WITH_TIMEOUT(_checks, 1, 120000);

    const QStringList lines = _log->lines();
    const int unrecognized = logged(QStringLiteral("[TCP notify] unrecognized line: "));
    QVERIFY2(unrecognized >= 1 && unrecognized <= 5, qPrintable(lines.join('\n')));
    QVERIFY2(lines.size() <= 10, qPrintable(lines.join('\n')));
    // Each bad line once, its control characters escaped.
    QVERIFY(lines.contains(QStringLiteral("[TCP notify] unrecognized line: \\x1b[2Jjunk 0\\x07")));
    for (const QString& line : lines)
        QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar(0x07)), qPrintable(line));
}

void ProjectNotifyTcpBoundsTest::searchesAreBoundedAndRepeatsJoin()
{
    // Long enough that every search is still on when the flood is through.
    _notify->setSearch(400, 50ms);
    const std::unique_ptr<QTcpSocket> peer = connectFrom(QStringLiteral("127.0.0.1"));
    QVERIFY(peer);
    // 10,000 notices of 20 names that are not there, each name 500 times,
    // and in the middle one of a file that is.
    QByteArray flood;
    for (int i = 0; i < 10000; ++i) {
        flood += "new project downloaded: Missing" + QByteArray::number(i % 20) + ".vede\n";
        if (i == 5000)
            flood += "new project downloaded: Demo.vede\n";
    }
    peer->write(flood);
    peer->write("check device\n");
    QTRY_COMPARE_WITH_TIMEOUT(_checks, 1, 120000);

    // The first names took the places; the file that is there opened at
    // once, places or not; the other names were turned away.
    QCOMPARE(_notify->searchCount(), ProjectNotifyTcp::searchLimit);
    QTRY_COMPARE(_opened, QStringList{"Demo.vede"});
    const int turnedAway = logged(QStringLiteral("[TCP notify] already waiting for 8 files: "));
    QVERIFY2(turnedAway >= 1 && turnedAway <= 5, qPrintable(_log->lines().join('\n')));

    // 500 notices of one name: one search, one open.
    put(QStringLiteral("Missing3.vede"));
    QTRY_COMPARE(_opened.count(QStringLiteral("Missing3.vede")), 1);
    QTRY_COMPARE(_notify->searchCount(), ProjectNotifyTcp::searchLimit - 1);
    // The other searches end as their files arrive.
    for (int i = 0; i < ProjectNotifyTcp::searchLimit; ++i)
        put(QStringLiteral("Missing%1.vede").arg(i));
    QTRY_COMPARE(_notify->searchCount(), 0);
    QCOMPARE(_opened.size(), 1 + ProjectNotifyTcp::searchLimit);
    QCOMPARE(_opened.count(QStringLiteral("Missing3.vede")), 1);
}

QTEST_GUILESS_MAIN(ProjectNotifyTcpBoundsTest)
#include "project_notify_tcp_bounds_test.moc"
