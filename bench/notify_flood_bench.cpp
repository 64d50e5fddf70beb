// The notice listener (TCP 7889) while one peer floods it: how late the
// event loop runs a 10 ms timer, and how long a good peer's notice takes to
// reach the open handler, while another process (this program again, in its
// flooding role) holds 1,000 silent connections, sends 10 MB of line feeds,
// or sends 100,000 notices of files that are not there. Also the memory,
// descriptors and log lines the flood costs. See bench/README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/network/ftp_upload.h"
#include "services/network/project_notify_tcp.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetP99Ms = 50;
constexpr double kTargetRssMb = 32;
constexpr int kProbeMs = 10;
constexpr int kNoticeEveryMs = 100;

// ---- The flooding process: plain blocking sockets, nothing of the player ----

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// flood silent PORT COUNT: COUNT connections that say nothing, held until
// standard input closes. flood feeds PORT BYTES: one connection, BYTES line
// feeds. flood missing PORT COUNT: one connection, COUNT notices of
// different files that do not exist.
int runFlooder(const std::string& mode, quint16 port, long count)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (mode == "silent") {
        std::vector<int> held;
        for (long i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0)
                held.push_back(fd);
        }
        std::printf("connected %zu\n", held.size());
        std::fflush(stdout);
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        for (int fd : held)
            ::close(fd);
        return 0;
    }
    const int fd = connectTo(port);
    if (fd < 0)
        return 3;
    long sent = 0;
    if (mode == "feeds") {
        const std::string block(64 * 1024, '\n');
        while (sent < count && sendAll(fd, block.data(), std::size_t(std::min<long>(block.size(), count - sent))))
            sent += std::min<long>(block.size(), count - sent);
    } else if (mode == "missing") {
        std::string batch;
        for (long i = 0; i < count; ++i) {
            batch += "new project downloaded: Missing" + std::to_string(i) + ".vede\n";
            if (batch.size() > 60000 || i + 1 == count) {
                if (!sendAll(fd, batch.data(), batch.size()))
                    break;
                batch.clear();
                sent = i + 1;
            }
        }
    } else {
        return 2;
    }
    ::close(fd);
    std::printf("sent %ld\n", sent);
    return 0;
}

// ---- Measuring ----

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

qint64 g_logLines = 0;
qint64 g_logBytes = 0;

void countLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ++g_logLines;
    g_logBytes += message.size() + 1;
}

struct Result {
    std::vector<double> lateMs;
    std::vector<double> noticeMs;
    int noticesLost = 0;
    qint64 rssGrowth = 0;
    int descriptorsPeak = 0;
    qint64 logLines = 0;
    qint64 logBytes = 0;
    double seconds = 0;
    QString flooderSaid;
};

// A good peer on a connection of its own, from another loopback address
// than the flood: a notice for a file that is there, every 100 ms.
class GoodPeer : public QObject {
public:
    explicit GoodPeer(quint16 port) : _port(port)
    {
        _tick.setInterval(kNoticeEveryMs);
        connect(&_tick, &QTimer::timeout, this, [this] { _send(); });
    }
    void start()
    {
        _connect();
        _tick.start();
    }
    void stop()
    {
        _tick.stop();
        _lost += int(_sentAt.size());
        _sentAt.clear();
        _socket.reset();
    }
    void arrived(std::vector<double>& into)
    {
        if (_sentAt.empty())
            return;
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - _sentAt.front()).count());
        _sentAt.erase(_sentAt.begin());
    }
    int lost() const { return _lost; }

private:
    void _connect()
    {
        _socket = std::make_unique<QTcpSocket>();
        _socket->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        _socket->connectToHost(QHostAddress::LocalHost, _port);
    }
    void _send()
    {
        if (!_socket || _socket->state() == QAbstractSocket::UnconnectedState) {
            _lost += int(_sentAt.size());
            _sentAt.clear();
            _connect();
            return;
        }
        if (_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // One notice in flight at a time, so each round trip is its own.
        if (!_sentAt.empty())
            return;
        _sentAt.push_back(Clock::now());
        _socket->write("new project downloaded: Good.vede\n");
    }

    quint16 _port;
    QTimer _tick;
    std::unique_ptr<QTcpSocket> _socket;
    std::vector<Clock::time_point> _sentAt;
    int _lost = 0;
};

GoodPeer* g_peer = nullptr;
std::vector<double>* g_arrivals = nullptr;

Result runScenario(ProjectNotifyTcp& notify, const QStringList& flooderArguments, int holdMs, int limitMs,
                   int afterMs)
{
    Result result;
    std::vector<double> arrivals;
    g_arrivals = &arrivals;
    GoodPeer peer(notify.port());
    g_peer = &peer;

    const qint64 rssBefore = TestUtil::residentBytes();
    qint64 rssPeak = rssBefore;
    int descriptorsPeak = openDescriptors();
    const qint64 logLinesBefore = g_logLines;
    const qint64 logBytesBefore = g_logBytes;

    QElapsedTimer clock;
    clock.start();
    Clock::time_point expected = Clock::now() + std::chrono::milliseconds(kProbeMs);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setSingleShot(true);
    int samplesSinceCount = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        result.lateMs.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - expected).count()));
        expected = now + std::chrono::milliseconds(kProbeMs);
        probe.start(kProbeMs);
        rssPeak = std::max(rssPeak, TestUtil::residentBytes());
        if (++samplesSinceCount >= 10) {
            samplesSinceCount = 0;
            descriptorsPeak = std::max(descriptorsPeak, openDescriptors());
        }
    });

    QProcess flooder;
    flooder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flooder.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--flood")} + flooderArguments);
    if (!flooder.waitForStarted(10000))
        qFatal("cannot start the flooding process");
    probe.start(kProbeMs);
    peer.start();

    // Held for holdMs (silent connections), or until the flooder is done;
    // then afterMs more (searches started by the flood run on).
    bool closedInput = false;
    qint64 doneAt = -1;
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (holdMs > 0 && !closedInput && clock.elapsed() >= holdMs) {
            flooder.closeWriteChannel();
            closedInput = true;
        }
        if (doneAt < 0 && flooder.state() == QProcess::NotRunning && notify.connectionCount() <= 1)
            doneAt = clock.elapsed();
        if (doneAt >= 0 && clock.elapsed() >= doneAt + afterMs)
            break;
    }
    result.seconds = clock.elapsed() / 1000.0;
    probe.stop();
    peer.stop();
    if (flooder.state() != QProcess::NotRunning) {
        flooder.kill();
        flooder.waitForFinished(5000);
    }
    result.flooderSaid = QString::fromUtf8(flooder.readAllStandardOutput()).trimmed();
    if (doneAt < 0)
        result.flooderSaid += QStringLiteral(" (not drained within %1 s)").arg(limitMs / 1000);
    result.noticeMs = arrivals;
    result.noticesLost = peer.lost();
    result.rssGrowth = rssPeak - rssBefore;
    result.descriptorsPeak = descriptorsPeak;
    result.logLines = g_logLines - logLinesBefore;
    result.logBytes = g_logBytes - logBytesBefore;
    g_peer = nullptr;
    g_arrivals = nullptr;
    // Let whatever the flood left behind end before the next scenario.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000 || (notify.connectionCount() > 0 && settle.elapsed() < 15000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

void report(const char* name, const Result& r)
{
    const double p99 = percentile(r.lateMs, 0.99);
    const double rssMb = r.rssGrowth / (1024.0 * 1024.0);
    std::printf("\n%s  (%.1f s; flooder: %s)\n", name, r.seconds, qPrintable(r.flooderSaid));
    std::printf("  timer lateness ms   p50 %7.2f  p99 %7.2f  max %8.2f   (%zu samples)  p99 <= %.0f ms: %s\n",
                percentile(r.lateMs, 0.5), p99, percentile(r.lateMs, 1.0), r.lateMs.size(), kTargetP99Ms,
                p99 <= kTargetP99Ms ? "met" : "MISSED");
    std::printf("  good notice ms      p50 %7.2f  p99 %7.2f  max %8.2f   (%zu handled, %d lost)\n",
                percentile(r.noticeMs, 0.5), percentile(r.noticeMs, 0.99), percentile(r.noticeMs, 1.0),
                r.noticeMs.size(), r.noticesLost);
    std::printf("  RSS growth %.1f MB (<= %.0f MB: %s)   descriptors peak %d   log %lld lines, %.1f MB\n", rssMb,
                kTargetRssMb, rssMb <= kTargetRssMb ? "met" : "MISSED", r.descriptorsPeak,
                static_cast<long long>(r.logLines), r.logBytes / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--flood") == 0)
        return runFlooder(argv[2], quint16(std::atoi(argv[3])), std::atol(argv[4]));

    QCoreApplication application(argc, argv);
    long silent = 1000;
    long feeds = 10L * 1000 * 1000;
    long missing = 100000;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--silent"))
            silent = arguments[i + 1].toLong();
        else if (arguments[i] == QLatin1String("--feeds"))
            feeds = arguments[i + 1].toLong();
        else if (arguments[i] == QLatin1String("--missing"))
            missing = arguments[i + 1].toLong();
    }

    qInstallMessageHandler(countLog);
    const QString upload = TaskUtil::await(FtpUpload::uploadDir());
    TestUtil::writeFile(QDir(upload).filePath(QStringLiteral("Good.vede")), "{}");

    ProjectNotifyTcp notify;
    notify.setOnOpenProject([](QString) -> QCoro::Task<> {
        if (g_peer && g_arrivals)
            g_peer->arrived(*g_arrivals);
        co_return;
    });
    TaskUtil::await(notify.start(0));
    const QString port = QString::number(notify.port());
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("notify_flood_bench: listener on 127.0.0.1:%s, open-files limit %llu (hard %llu), "
                "a good notice every %d ms from 127.0.0.2, a %d ms timer\n",
                qPrintable(port), static_cast<unsigned long long>(limit.rlim_cur),
                static_cast<unsigned long long>(limit.rlim_max), kNoticeEveryMs, kProbeMs);

    report(qPrintable(QStringLiteral("(a) %1 silent connections, held 5 s").arg(silent)),
           runScenario(notify, {QStringLiteral("silent"), port, QString::number(silent)}, 5000, 20000, 0));
    report(qPrintable(QStringLiteral("(b) %1 MB of line feeds").arg(feeds / 1e6)),
           runScenario(notify, {QStringLiteral("feeds"), port, QString::number(feeds)}, 0, 30000, 1000));
    report(qPrintable(QStringLiteral("(c) %1 notices of missing files, and the 11 s after").arg(missing)),
           runScenario(notify, {QStringLiteral("missing"), port, QString::number(missing)}, 0, 60000, 11000));
    return 0;
}
