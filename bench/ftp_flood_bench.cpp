// The player's FTP server while one hostile peer floods it: how late a good
// session's NOOP is answered (the event loop's stalls) and how much memory
// the server takes, for three floods, each from a child process of its own:
//   silent  1,000 connections that say nothing (one byte every 30 s;
//           --silent N for another number)
//   feat    FEAT commands sent without end by a peer that never reads
//   lf      bare line feeds as fast as the peer can send them (it reads)
// The server and the good session run in this process, which keeps the
// descriptors of an ordinary desktop process (1,024 unless --fd-limit).
// See bench/README.md.
//   ftp_flood_bench [--seconds S] [--only silent|feat|lf] [--fd-limit N] [--silent N]

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "services/network/player_ftp.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

// ---------------------------------------------------------------- the peer

qint64 nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int openTo(const char* bindAddress, quint16 port, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, bindAddress, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server has closed the connection (or reset it).
bool closedByServer(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return true;
        if (got < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN;
    }
}

int silentPeer(const char* bindAddress, quint16 port, int count, int seconds)
{
    std::vector<int> fds;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        // Forty at a time: more at once would overflow the listener's
        // backlog, and the system, not the server, would turn them away.
        if (i % 40 == 39)
            ::usleep(20 * 1000);
        const int fd = openTo(bindAddress, port, 0);
        if (fd < 0)
            ++failed;
        else
            fds.push_back(fd);
    }
    const qint64 end = nowMs() + seconds * 1000LL;
    qint64 nextByte = nowMs() + 1000;
    std::vector<bool> closed(fds.size(), false);
    while (nowMs() < end) {
        ::usleep(100 * 1000);
        // The byte that used to keep a session from its idle limit.
        const bool sendByte = nowMs() >= nextByte;
        if (sendByte)
            nextByte += 30000;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (closed[i])
                continue;
            if (sendByte)
                ::send(fds[i], "N", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            closed[i] = closedByServer(fds[i]);
        }
    }
    // Still open and taken by the server, closed by it, or still waiting
    // for the system to complete them (its backlog was full).
    int open = 0;
    int waiting = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (closed[i])
            continue;
        tcp_info info{};
        socklen_t size = sizeof info;
        ::getsockopt(fds[i], IPPROTO_TCP, TCP_INFO, &info, &size);
        if (info.tcpi_state == TCP_ESTABLISHED)
            ++open;
        else if (info.tcpi_state == TCP_SYN_SENT)
            ++waiting;
    }
    std::printf("%d of %d open at its end, %ld closed by the server, %d not yet through (%d failed)\n", open,
                count, long(std::count(closed.begin(), closed.end(), true)), waiting, failed);
    return 0;
}

int feedPeer(const char* bindAddress, quint16 port, const QByteArray& unit, bool reads, qint64 maxBytes, int seconds)
{
    const int fd = openTo(bindAddress, port, reads ? 0 : 4096);
    if (fd < 0)
        return 1;
    QByteArray block;
    while (block.size() < 64 * 1024)
        block += unit;
    qint64 sent = 0;
    qint64 received = 0;
    bool closed = false;
    const qint64 end = nowMs() + seconds * 1000LL;
    char sink[65536];
    while (!closed && sent < maxBytes && nowMs() < end) {
        pollfd p{fd, short(POLLOUT | (reads ? POLLIN : 0)), 0};
        ::poll(&p, 1, 100);
        if (p.revents & (POLLHUP | POLLERR)) {
            closed = true;
            break;
        }
        if (reads && (p.revents & POLLIN)) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0)
                closed = true;
            else if (got > 0)
                received += got;
        }
        if (p.revents & POLLOUT) {
            const ssize_t put = ::send(fd, block.constData(), std::size_t(block.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0)
                sent += put;
            else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                closed = true;
        }
    }
    // Hold the connection (still not reading) until the bench ends us.
    while (!closed && nowMs() < end) {
        ::usleep(100 * 1000);
        if (reads) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0)
                closed = true;
            else if (got > 0)
                received += got;
        } else {
            pollfd p{fd, POLLRDHUP, 0};
            ::poll(&p, 1, 0);
            closed = (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
        }
    }
    std::printf("sent %.1f MB, read %.1f MB, %s\n", sent / 1e6, received / 1e6,
                closed ? "closed by the server" : "still connected");
    return 0;
}

int runPeer(const QStringList& arguments)
{
    const QString kind = arguments.value(arguments.indexOf("--peer") + 1);
    const quint16 port = quint16(arguments.value(arguments.indexOf("--port") + 1).toUInt());
    const int seconds = arguments.value(arguments.indexOf("--seconds") + 1).toInt();
    const QByteArray bind = arguments.value(arguments.indexOf("--bind") + 1).toLatin1();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (kind == QLatin1String("silent")) {
        // A thousand sockets need more than the usual 1,024 descriptors.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        return silentPeer(bind.constData(), port, arguments.value(arguments.indexOf("--count") + 1).toInt(), seconds);
    }
    if (kind == QLatin1String("feat"))
        return feedPeer(bind.constData(), port, "FEAT\r\n", false, 20LL * 1024 * 1024, seconds);
    if (kind == QLatin1String("lf"))
        return feedPeer(bind.constData(), port, "\n", true, 1LL << 40, seconds);
    return 2;
}

// ------------------------------------------------------------------ driver

struct Figures {
    std::vector<double> latencies; // ms, of each NOOP from when it was due
    qint64 peakRssGrowth = 0;
    int peakDescriptors = 0; // of this process
    double greetingDuringMs = -1; // a newcomer's 220 while the flood runs
    double greetingAfterMs = -1;  // and once the peer has gone
    QByteArray peerReport;
    int logLines = 0;
};

int gLogLines = 0;

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

void countLogLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("[FTP]")))
        ++gLogLines;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

// Time from connecting to the greeting, from an address of its own; -1
// when none came within two seconds.
double greetingMs(quint16 port, const char* from)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(QString::fromLatin1(from)), 0);
    QByteArray heard;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        heard += socket.readAll();
        if (heard.contains("\r\n"))
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    return heard.startsWith("220 ") ? ms : -1;
}

// A logged-in session that asks NOOP every 10 ms, on a fixed schedule
// whatever the answers do: a stall of the server's loop makes every NOOP
// due during it late, not just one.
class Prober {
public:
    bool login(quint16 port)
    {
        _socket.connectToHost(QHostAddress::LocalHost, port);
        _socket.write("USER root\r\nPASS " + PlayerFtp::password().toUtf8() + "\r\n");
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QByteArray heard;
        QObject::connect(&_socket, &QTcpSocket::readyRead, &loop, [&] {
            heard += _socket.readAll();
            if (heard.contains("230 "))
                loop.quit();
        });
        loop.exec();
        _socket.disconnect();
        QObject::connect(&_socket, &QTcpSocket::readyRead, &_socket, [this] { _read(); });
        return heard.contains("230 ");
    }

    void start(std::vector<double>* latencies)
    {
        _latencies = latencies;
        _due.clear();
        _clock.start();
        _next = 0;
        QObject::connect(&_timer, &QTimer::timeout, &_socket, [this] {
            const double now = _clock.nsecsElapsed() / 1e6;
            while (_next <= now) {
                _due.push_back(_next);
                _socket.write("NOOP\r\n");
                _next += 10;
            }
        });
        _timer.start(1);
    }

    void stop()
    {
        _timer.stop();
        _timer.disconnect();
        // The answers still owed are as late as they are now, at least.
        const double now = _clock.nsecsElapsed() / 1e6;
        for (const double due : _due)
            _latencies->push_back(now - due);
        _due.clear();
        _latencies = nullptr;
    }

private:
    void _read()
    {
        _buffer += _socket.readAll();
        qsizetype start = 0;
        for (qsizetype end; (end = _buffer.indexOf('\n', start)) >= 0; start = end + 1) {
            if (_buffer.mid(start, 4) == "200 " && !_due.empty()) {
                if (_latencies)
                    _latencies->push_back(_clock.nsecsElapsed() / 1e6 - _due.front());
                _due.pop_front();
            }
        }
        _buffer.remove(0, start);
    }

    QTcpSocket _socket;
    QTimer _timer;
    QElapsedTimer _clock;
    std::deque<double> _due;
    double _next = 0;
    QByteArray _buffer;
    std::vector<double>* _latencies = nullptr;
};

Figures runFlood(Prober& prober, quint16 port, const QString& kind, int seconds, int silentCount)
{
    Figures figures;
    const qint64 before = TestUtil::residentBytes(0);
    qint64 peak = before;
    int descriptors = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, TestUtil::residentBytes(0)); });
    sampler.start(20);
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&descriptors] { descriptors = std::max(descriptors, openDescriptors()); });
    counter.start(250);
    gLogLines = 0;

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(),
               {"--peer", kind, "--port", QString::number(port), "--seconds", QString::number(seconds), "--bind",
                "127.0.0.2", "--count", QString::number(silentCount)});
    peer.waitForStarted(10000);
    prober.start(&figures.latencies);
    QEventLoop loop;
    QTimer::singleShot(seconds * 500, &loop, [&] { figures.greetingDuringMs = greetingMs(port, "127.0.0.3"); });
    QObject::connect(&peer, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(seconds * 1000 + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    prober.stop();
    sampler.stop();
    counter.stop();
    figures.peakRssGrowth = peak - before;
    figures.peakDescriptors = descriptors;
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished();
    }
    figures.peerReport = peer.readAllStandardOutput().trimmed();
    figures.logLines = gLogLines;
    // Let the server see the peer go, then knock again.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    figures.greetingAfterMs = greetingMs(port, "127.0.0.3");
    return figures;
}

QString greeting(double ms)
{
    return ms < 0 ? QStringLiteral("none") : QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.contains("--peer"))
        return runPeer(arguments);

    int seconds = 10;
    int fdLimit = 1024;
    int silentCount = 1000;
    QStringList kinds{"silent", "feat", "lf"};
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--seconds")
            seconds = arguments[i + 1].toInt();
        else if (arguments[i] == "--only")
            kinds = QStringList{arguments[i + 1]};
        else if (arguments[i] == "--fd-limit")
            fdLimit = arguments[i + 1].toInt();
        else if (arguments[i] == "--silent")
            silentCount = arguments[i + 1].toInt();
    }
    QCoreApplication app(argc, argv);
    // After the application object: Qt raises the limit to the most the
    // system allows, and many systems allow 1,024.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(rlim_t(fdLimit), limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    QTemporaryDir work;
    qputenv("HOME", QDir(work.path()).filePath("home").toUtf8());
    QDir().mkpath(QDir(work.path()).filePath("home"));
    qInstallMessageHandler(countLogLines);
    if (!TaskUtil::await(PlayerFtp::start(0))) {
        std::fprintf(stderr, "the player's FTP server did not start\n");
        return 1;
    }
    const quint16 port = PlayerFtp::listeningPort();
    Prober prober;
    if (!prober.login(port)) {
        std::fprintf(stderr, "the good session could not log in\n");
        return 1;
    }
    std::printf("ftp_flood_bench: %d s per flood, descriptors %llu; a good session's NOOP every 10 ms\n\n", seconds,
                static_cast<unsigned long long>(limit.rlim_cur));
    std::printf("%-7s %8s %8s %8s %11s %5s %9s %9s %5s  %s\n", "flood", "p50 ms", "p99 ms", "max ms", "RSS growth",
                "fds", "newcomer", "after", "logs", "the peer says");
    bool latencyMet = true;
    bool memoryMet = true;
    for (const QString& kind : kinds) {
        const Figures f = runFlood(prober, port, kind, seconds, silentCount);
        const double p99 = percentile(f.latencies, 0.99);
        latencyMet = latencyMet && p99 >= 0 && p99 <= 50;
        if (kind == QLatin1String("feat"))
            memoryMet = f.peakRssGrowth <= 32LL * 1000 * 1000;
        std::printf("%-7s %8.1f %8.1f %8.1f %8.1f MB %5d %9s %9s %5d  %s\n", qPrintable(kind),
                    percentile(f.latencies, 0.5), p99, percentile(f.latencies, 1.0), f.peakRssGrowth / 1e6,
                    f.peakDescriptors, qPrintable(greeting(f.greetingDuringMs)), qPrintable(greeting(f.greetingAfterMs)),
                    f.logLines, f.peerReport.constData());
    }
    std::printf("\ntargets: NOOP p99 under every flood <= 50 ms: %s; memory growth under the FEAT flood <= 32 MB: %s\n",
                latencyMet ? "met" : "MISSED", memoryMet ? "met" : "MISSED");
    return 0;
}
