// How soon a download ends once its server stops answering (SIGSTOP in the
// middle of the file) or once its caller cancels it, and whether Qt's
// global thread pool is ever used meanwhile. The server (the tests' AsyncSSH
// peer) must be on port 22, so this runs in a network namespace of its own:
//   tests/support/private_network.sh build/bench/sftp_stall_bench [--stall-ms N] [--runs N]
// See bench/README.md.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include "services/network/ftp_upload.h"
#include "services/servers/project_sftp_download.h"
#include "support/sftp_peer.h"

namespace {

// Each pass of the main loop starts one slowed download, waits until its partial file holds bytes,
// then either pauses the server or sets the cancel flag and times how long the download takes to
// end. The download is a coroutine whose end is noted in a struct that the main function polls.
// All waiting pumps the Qt event loop, which also drives the timer that samples the global thread
// pool. The medians and the highest sample are printed at the end next to their targets, which do
// not affect the exit code.
struct Running {
    QString failure;
    bool done = false;
};

QCoro::Task<> runInto(QCoro::Task<QString> task, Running* running)
{
    // A ProjectSftpException becomes a message, so a failed download still reaches the line that
    // sets done. An empty failure together with done means that the task returned normally.
    try {
        co_await std::move(task);
    } catch (const ProjectSftpException& error) {
        running->failure = error.message();
    }
    running->done = true;
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any events run, so one that already holds costs no wait. It
    // is tested once more after the loop, so a change made by the last batch of events still
    // counts.
    while (!condition() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

bool partialStarted()
{
    const QDir folder(FtpUpload::uploadPath());
    // The name starts with a dot, so QDir lists it only with the Hidden flag.
    const QStringList partial = folder.entryList({QStringLiteral(".Stall.vede.*.part")}, QDir::Files | QDir::Hidden);
    return !partial.isEmpty() && QFileInfo(folder.filePath(partial.constFirst())).size() > 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With 3 values this takes index 1, with 4 index 2, the upper of the middle two. It needs at
    // least one value, which the lower limit of 1 on the runs ensures.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int stallMs = int(ProjectSftpDownload::kStallTimeout.count());
    int runs = 3;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs; a last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--stall-ms"))
            stallMs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
    }
    ProjectSftpDownload::setStallTimeout(std::chrono::milliseconds(stallMs));
    SftpPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the SFTP peer did not start (run inside tests/support/private_network.sh): %s\n",
                     peer.errors().constData());
        return 1;
    }
    peer.publish(QStringLiteral("Stall.vede"), QByteArray(16 * 1024 * 1024, 's'));
    int globalBusy = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { globalBusy = std::max(globalBusy, QThreadPool::globalInstance()->activeThreadCount()); });
    sampler.start(5);

    std::vector<double> stalled;
    std::vector<double> cancelled;
    for (int run = 0; run < runs; ++run) {
        for (const bool stop : {true, false}) {
            // Slowed reads keep the 16 MiB file from being complete before the stop or the cancel
            // comes.
            peer.setReadDelay(0.02);
            // A new flag for each download, because a cancelled pass leaves its flag set to true.
            const auto cancel = std::make_shared<std::atomic<bool>>(false);
            Running running;
            auto task = runInto(ProjectSftpDownload::downloadProject(QStringLiteral("127.0.0.1"), QStringLiteral("root"),
                                                                     QStringLiteral("secret"), QStringLiteral("Stall.vede"),
                                                                     std::nullopt, cancel),
                                &running);
            // A download that is already done here leaves nothing to interrupt, so it ends the
            // bench just like a timeout does.
            if (!waitFor([&] { return partialStarted() || running.done; }, 60000) || running.done) {
                std::fprintf(stderr, "the download did not get going: %s\n", qPrintable(running.failure));
                return 1;
            }
            QElapsedTimer clock;
            clock.start();
            if (stop)
                peer.pause();
            else
                cancel->store(true);
            if (!waitFor([&] { return running.done; }, stallMs + 120000)) {
                std::fprintf(stderr, "the download did not end\n");
                return 1;
            }
            (stop ? stalled : cancelled).push_back(double(clock.elapsed()) / 1000.0);
            std::printf("run %d, %s: %.2f s, %s\n", run + 1, stop ? "server stopped" : "cancelled",
                        double(clock.elapsed()) / 1000.0,
                        running.failure.isEmpty() ? "saved (MISSED: it should have failed)" : qPrintable(running.failure));
            // The next pass downloads from the same server, so it has to run again first.
            peer.resume();
            peer.setReadDelay(0);
        }
    }
    std::printf("stall time %.1f s, median of %d runs\n", stallMs / 1000.0, runs);
    std::printf("server stopped -> download failed: %.2f s (target <= stall time + 0.5 s)\n", median(stalled));
    std::printf("cancelled -> download ended:       %.2f s (target <= 0.5 s)\n", median(cancelled));
    std::printf("busiest the global thread pool was: %d workers (target 0)\n", globalBusy);
    return 0;
}
