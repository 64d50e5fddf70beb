// The player's FTP upload server against two servers nobody here wrote,
// vsftpd and pyftpdlib, on the same machine in the same run: curl uploads
// the same file to each, over loopback. Then many idle clients at once: the
// memory each costs, and how fast a new client still gets its NOOP answered.
// See bench/README.md.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "services/network/player_ftp.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

struct Options {
    int sizeMb = 200;
    int runs = 3;
    int connections = 200;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(100);
    }
    return false;
}

void writeInput(const QString& path, int sizeMb)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (int mb = 0; mb < sizeMb; ++mb) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block);
    }
}

struct Upload {
    double seconds = 0;
    qint64 peakRssGrowth = 0; // of this process, sampled while curl runs
};

Upload uploadWithCurl(const QString& file, const QString& url)
{
    const qint64 before = TestUtil::residentBytes(0);
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, TestUtil::residentBytes(0)); });
    sampler.start(20);
    QElapsedTimer clock;
    clock.start();
    // A plain event loop serves the player's server while curl runs (the
    // test library's waits sleep between turns and would slow it down).
    QProcess curl;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    curl.start("curl", {"-sS", "-T", file, url});
    if (curl.waitForStarted(10000))
        loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed for %s: %s\n", qPrintable(url), curl.readAllStandardError().constData());
    return {seconds, peak - before};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--size")
            options.sizeMb = arguments[i + 1].toInt();
        else if (arguments[i] == "--runs")
            options.runs = arguments[i + 1].toInt();
        else if (arguments[i] == "--connections")
            options.connections = arguments[i + 1].toInt();
    }

    QTemporaryDir work;
    qputenv("HOME", QDir(work.path()).filePath("home").toUtf8());
    QDir().mkpath(QDir(work.path()).filePath("home"));
    const QString input = QDir(work.path()).filePath("upload.bin");
    writeInput(input, options.sizeMb);
    std::printf("ftp_bench: %d MB upload with curl over loopback, median of %d runs\n\n", options.sizeMb, options.runs);

    // Ours, in this process.
    if (!TaskUtil::await(PlayerFtp::start(0))) {
        std::fprintf(stderr, "the player's FTP server did not start\n");
        return 1;
    }
    const QString ours = QStringLiteral("ftp://root:%1@127.0.0.1:%2/upload.bin")
                             .arg(PlayerFtp::password())
                             .arg(PlayerFtp::listeningPort());

    // vsftpd, standalone, anonymous uploads into a folder of this run.
    const QString vsRoot = QDir(work.path()).filePath("vsftpd");
    QDir().mkpath(vsRoot);
    const quint16 vsPort = freePort();
    const QString vsConfig = QDir(work.path()).filePath("vsftpd.conf");
    TestUtil::writeFile(vsConfig, QStringLiteral("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                                                 "run_as_launching_user=YES\nanonymous_enable=YES\nno_anon_password=YES\n"
                                                 "anon_upload_enable=YES\nanon_other_write_enable=YES\nwrite_enable=YES\n"
                                                 "anon_root=%2\nlocal_enable=NO\nseccomp_sandbox=NO\nanon_umask=022\n")
                                      .arg(vsPort)
                                      .arg(vsRoot)
                                      .toUtf8());
    QProcess vsftpd;
    vsftpd.start("/usr/sbin/vsftpd", {vsConfig});
    // pyftpdlib, the Python server.
    const QString pyRoot = QDir(work.path()).filePath("pyftpdlib");
    QDir().mkpath(pyRoot);
    const quint16 pyPort = freePort();
    QProcess pyftpdlib;
    pyftpdlib.start("/usr/bin/python3", {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(pyPort), "-w",
                                         "-d", pyRoot, "-u", "bench", "-P", "bench"});
    const bool vsReady = waitForPort(vsPort, 10000);
    const bool pyReady = waitForPort(pyPort, 10000);

    struct Row {
        const char* name;
        QString url;
        bool ready;
        std::vector<double> seconds;
        qint64 peakGrowth = 0;
    };
    std::vector<Row> rows{
        {"player", ours, true, {}, 0},
        {"vsftpd", QStringLiteral("ftp://anonymous:x@127.0.0.1:%1/upload.bin").arg(vsPort), vsReady, {}, 0},
        {"pyftpdlib", QStringLiteral("ftp://bench:bench@127.0.0.1:%1/upload.bin").arg(pyPort), pyReady, {}, 0},
    };
    for (int run = 0; run < options.runs; ++run) {
        for (Row& row : rows) {
            if (!row.ready)
                continue;
            const Upload upload = uploadWithCurl(input, row.url);
            row.seconds.push_back(upload.seconds);
            row.peakGrowth = std::max(row.peakGrowth, upload.peakRssGrowth);
        }
    }
    const double oursTime = median(rows[0].seconds);
    std::printf("%-10s %10s %10s %12s\n", "server", "seconds", "MB/s", "ours/theirs");
    for (const Row& row : rows) {
        if (!row.ready) {
            std::printf("%-10s (did not start)\n", row.name);
            continue;
        }
        const double time = median(row.seconds);
        std::printf("%-10s %10.2f %10.1f %12.2f\n", row.name, time, options.sizeMb / time, oursTime / time);
    }
    const double vsTime = rows[1].ready ? median(rows[1].seconds) : 0;
    const double pyTime = rows[2].ready ? median(rows[2].seconds) : 0;
    std::printf("\ntargets: as fast as pyftpdlib: %s; within 1.5x of vsftpd: %s; player memory during the upload grew "
                "%.1f MB (under 16: %s)\n",
                pyTime > 0 ? (oursTime <= pyTime ? "met" : "MISSED") : "n/a",
                vsTime > 0 ? (oursTime <= 1.5 * vsTime ? "met" : "MISSED") : "n/a", rows[0].peakGrowth / 1e6,
                rows[0].peakGrowth < 16 * 1000 * 1000 ? "met" : "MISSED");
    vsftpd.kill();
    pyftpdlib.kill();
    vsftpd.waitForFinished();
    pyftpdlib.waitForFinished();

    // Idle clients.
    const qint64 before = TestUtil::residentBytes(0);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    std::vector<QByteArray> heard(std::size_t(options.connections));
    for (int i = 0; i < options.connections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // Forty from each address of the loopback block, as from that many
        // hosts: the server takes fewer than fifty from one.
        socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i / 40)), 0);
        socket->connectToHost(QHostAddress::LocalHost, PlayerFtp::listeningPort());
        socket->write("USER root\r\nPASS " + PlayerFtp::password().toUtf8() + "\r\n");
        idle.push_back(std::move(socket));
    }
    const bool allIn = QTest::qWaitFor([&] {
        bool all = true;
        for (std::size_t i = 0; i < idle.size(); ++i) {
            heard[i] += idle[i]->readAll();
            all = all && heard[i].contains("230 ");
        }
        return all;
    }, 30000);
    const qint64 after = TestUtil::residentBytes(0);
    QTcpSocket newcomer;
    QByteArray answer;
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(&newcomer, &QTcpSocket::readyRead, &loop, [&] {
        answer += newcomer.readAll();
        if (answer.contains("220 ") && !answer.contains("NOOP sent")) {
            answer += "NOOP sent";
            newcomer.write("NOOP\r\n");
        }
        // Not logged in, so the answer is a refusal; what counts is how soon.
        if (answer.contains("530 "))
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    newcomer.connectToHost(QHostAddress::LocalHost, PlayerFtp::listeningPort());
    loop.exec();
    const bool answered = answer.contains("530 ");
    const double latencyMs = clock.nsecsElapsed() / 1e6;
    std::printf("\n%d idle clients logged in: %s; memory per idle client %.1f KB (this process, client and server "
                "sides); a new client's greeting and NOOP answer took %.1f ms (under 50: %s)\n",
                options.connections, allIn ? "all" : "NOT ALL", double(after - before) / options.connections / 1024,
                latencyMs, answered && latencyMs <= 50 ? "met" : "MISSED");
    return 0;
}
