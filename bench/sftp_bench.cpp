// Project downloads against OpenSSH's sftp client, both fetching the same
// file from the same SFTP server (the tests' AsyncSSH peer) over loopback in
// the same run; then the MD5 of the downloaded file against md5sum. The
// server must be on port 22, so this runs in a network namespace of its own:
//   tests/support/private_network.sh build/bench/sftp_bench [--size MB] [--runs N]
// See bench/README.md.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "services/servers/project_file_md5.h"
#include "services/servers/project_sftp_download.h"
#include "support/sftp_peer.h"
#include "support/task_util.h"

namespace {

// Takes its values by copy, so sorting leaves the caller's run order alone. For an even count it
// gives the upper of the two middle values: 4 runs pick index 2, the third smallest. The vector
// must not be empty, which main ensures by refusing fewer than one run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the resident set size from Linux's /proc, in kB. The six characters of "VmRSS:" are cut
// and the padding trimmed, so "VmRSS:   20480 kB" gives 20480. Returns 0 if the file cannot be
// opened or has no such line.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLong();
    }
    return 0;
}

// Blocks until the program ends, for at most ten minutes. A program that cannot start, runs over,
// crashes or exits non-zero gives false, with its error output printed; `out` is then left
// untouched.
bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int sizeMb = 200;
    int runs = 3;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs: an unknown name is skipped with its value, and a
    // last name without a value is ignored. Text that is not a number becomes 0, which the check
    // below turns into the usage message.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size"))
            sizeMb = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    if (sizeMb <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: sftp_bench [--size MB] [--runs N]\n");
        return 2;
    }

    QTemporaryDir work;
    const QString key = work.filePath(QStringLiteral("client_key"));
    if (!run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key}))
        return 1;
    SftpPeer peer;
    peer.authorizeKey(key + QStringLiteral(".pub"));
    if (!peer.start()) {
        std::fprintf(stderr, "the SFTP peer did not start (run inside tests/support/private_network.sh): %s\n",
                     peer.errors().constData());
        return 1;
    }
    {
        // The block's end destroys the QFile, which flushes and closes it, so the file is complete
        // before the first download.
        QFile file(peer.root() + QStringLiteral("/com/visuals/Big.vede"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // The chunk may start uninitialized because each of its bytes is overwritten before every
        // write.
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same file contents in every run of the benchmark.
        QRandomGenerator random(42);
        for (int i = 0; i < sizeMb; ++i) {
            for (char& byte : chunk)
                byte = char(random.generate());
            file.write(chunk);
        }
    }
    const QString reference = work.filePath(QStringLiteral("reference.vede"));
    const QString batch = work.filePath(QStringLiteral("batch"));
    QFile batchFile(batch);
    if (!batchFile.open(QIODevice::WriteOnly))
        return 1;
    batchFile.write(QStringLiteral("get /com/visuals/Big.vede %1\n").arg(reference).toUtf8());
    // Closing flushes the batch commands to disk, where the separate sftp process reads them.
    batchFile.close();

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ourMd5;
    std::vector<double> md5sum;
    long peakGrowthKb = 0;
    QString local;
    for (int round = 0; round < runs; ++round) {
        QElapsedTimer clock;
        const long before = residentKb();
        long peak = before;
        QTimer sampler;
        // The timer fires only while an event loop turns, so samples are taken during the await
        // below. A peak shorter than the 20 ms interval can be missed.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKb()); });
        sampler.start(20);
        clock.start();
        try {
            local = TaskUtil::await(ProjectSftpDownload::downloadProject(
                QStringLiteral("127.0.0.1"), QStringLiteral("root"), QStringLiteral("secret"),
                QStringLiteral("Big.vede"), std::nullopt));
        } catch (const ProjectSftpException& error) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(error.message()));
            return 1;
        }
        ours.push_back(clock.nsecsElapsed() / 1e9);
        sampler.stop();
        // Growth is counted from each round's own start, so memory kept from earlier rounds does
        // not add to it; the largest round is reported.
        peakGrowthKb = std::max(peakGrowthKb, peak - before);

        clock.restart();
        // BatchMode forbids prompts, so the login uses the key authorized above, and the host key
        // options keep an unknown host from stopping the transfer. The time includes starting the
        // process and connecting.
        if (!run(QStringLiteral("sftp"), {"-q", "-i", key, "-o", "StrictHostKeyChecking=no", "-o",
                                          "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-b", batch,
                                          "root@127.0.0.1"}))
            return 1;
        theirs.push_back(clock.nsecsElapsed() / 1e9);

        clock.restart();
        const std::optional<QString> hash = TaskUtil::await(ProjectFileMd5::hexOfPath(local));
        ourMd5.push_back(clock.nsecsElapsed() / 1e9);
        clock.restart();
        QByteArray out;
        if (!run(QStringLiteral("md5sum"), {local}, &out))
            return 1;
        md5sum.push_back(clock.nsecsElapsed() / 1e9);
        // md5sum prints the hex digest before the file name, so comparing the start of its output
        // is enough. A missing hash counts as a difference.
        if (!hash || !out.startsWith(hash->toLatin1())) {
            std::fprintf(stderr, "MD5 differs from md5sum's\n");
            return 1;
        }
    }
    const double download = median(ours);
    const double reference_ = median(theirs);
    const double hash = median(ourMd5);
    const double hashReference = median(md5sum);
    std::printf("%d MB, median of %d runs\n", sizeMb, runs);
    // A ratio above 1 means the player was slower: 2.6 s against 2.0 s is 1.30, just on target.
    // The targets are only printed; missing one does not change the exit code.
    std::printf("download: player %.2f s (%.0f MB/s), OpenSSH sftp %.2f s (%.0f MB/s), ratio %.2f (target <= 1.30)\n",
                download, sizeMb / download, reference_, sizeMb / reference_, download / reference_);
    std::printf("md5:      player %.2f s, md5sum %.2f s, ratio %.2f (target <= 1.20)\n", hash, hashReference,
                hash / hashReference);
    std::printf("resident memory growth during the download: %.1f MB (target < 16 MB)\n", peakGrowthKb / 1024.0);
    return 0;
}
