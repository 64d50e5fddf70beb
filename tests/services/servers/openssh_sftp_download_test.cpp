// Project downloads against OpenSSH's sshd as a server host runs it, on a
// second host of this test's own network: a file arrives and is proven, a
// wrong password is refused with the server's own word for it, and a server
// stopped in the middle of a file ends the download within the stall time,
// keeps the copy already there, and serves the whole file once it goes on.

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include "services/network/ftp_upload.h"
#include "services/servers/project_sftp_download.h"
#include "support/openssh_peer.h"
#include "support/second_host.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using TestUtil::randomBytes;
using TestUtil::md5Of;

const QString kNear = QStringLiteral("10.78.0.1");
const QString kServer = QStringLiteral("10.78.0.2");
const QString kPassword = QStringLiteral("s3cret-of-the-server");

struct Outcome {
    QString path;
    QString failure;
    bool done = false;
};

QCoro::Task<> runInto(QCoro::Task<QString> task, Outcome* outcome)
{
    try {
        outcome->path = co_await std::move(task);
    } catch (const ProjectSftpException& error) {
        outcome->failure = error.message();
    }
    outcome->done = true;
}

Outcome download(const QString& name, const QString& md5, const QString& password = kPassword)
{
    Outcome outcome;
    try {
        outcome.path = TaskUtil::await(ProjectSftpDownload::downloadProject(kServer, QStringLiteral("root"), password, name, md5));
    } catch (const ProjectSftpException& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

// How much of the file a running download has written so far.
qint64 partialBytes()
{
    const QDir upload(FtpUpload::uploadPath());
    const QStringList partial = upload.entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part"));
    return partial.isEmpty() ? 0 : QFileInfo(upload.filePath(partial.constFirst())).size();
}

} // namespace

class OpensshSftpDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aFileArrivesAndIsProven();
    void aWrongPasswordIsRefused();
    void aStoppedServerEndsTheDownload();

private:
    // A command run on the server host; false when it failed.
    bool onServer(const QString& program, const QStringList& arguments);

    SecondHost _host;
    OpensshPeer _sshd;
};

void OpensshSftpDownloadTest::initTestCase()
{
    if (const QString why = OpensshPeer::usable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    for (const char* tool : {"nsenter", "unshare", "tc"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    QVERIFY2(_host.start(kNear, kServer), qPrintable(_host.errors()));
    const auto onHost = [this](const QString& program, const QStringList& arguments) {
        return _host.wrap(program, arguments);
    };
    QVERIFY2(_sshd.start(kServer, 22, "root", kPassword, onHost), _sshd.errors().constData());
}

bool OpensshSftpDownloadTest::onServer(const QString& program, const QStringList& arguments)
{
    const QStringList command = _host.wrap(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.constFirst(), command.mid(1));
    const bool ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
                 && process.exitCode() == 0;
    if (!ok)
        qWarning("%s: %s", qPrintable(command.join(' ')), process.readAll().constData());
    return ok;
}

void OpensshSftpDownloadTest::aFileArrivesAndIsProven()
{
    const QByteArray published = randomBytes(3 * 1024 * 1024 + 17, 5);
    _sshd.publish("Lobby.vede", published);
    const Outcome outcome = download("Lobby.vede", md5Of(published).toUpper());
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure + "\n" + _sshd.errors()));
    QCOMPARE(outcome.path, QDir(FtpUpload::uploadPath()).filePath("Lobby.vede"));
    QVERIFY(TestUtil::readFile(outcome.path) == published);
    QVERIFY(QFile::exists(ProjectSftpDownload::knownHostsPath()));
    QVERIFY2(_sshd.errors().contains("Accepted password for root"), _sshd.errors().constData());
}

void OpensshSftpDownloadTest::aWrongPasswordIsRefused()
{
    _sshd.publish("Hall.vede", "the hall");
    const Outcome outcome = download("Hall.vede", md5Of("the hall"), "not-the-password");
    QVERIFY2(outcome.failure.startsWith(kServer + ": login refused for root"), qPrintable(outcome.failure));
    // The password is never part of what the player says.
    QVERIFY2(!outcome.failure.contains("not-the-password"), qPrintable(outcome.failure));
    QVERIFY(!QFile::exists(QDir(FtpUpload::uploadPath()).filePath("Hall.vede")));
    QTRY_VERIFY2(_sshd.errors().contains("Failed password for root"), _sshd.errors().constData());
}

// The server host sends at 16 Mbit/s, so a 4 MiB file takes about two
// seconds and is caught in its middle; there sshd and its session are
// stopped like a hung server.
void OpensshSftpDownloadTest::aStoppedServerEndsTheDownload()
{
    ProjectSftpDownload::setStallTimeout(std::chrono::milliseconds(1500));
    QVERIFY(onServer("tc", {"qdisc", "add", "dev", "kro-far", "root", "tbf", "rate", "16mbit", "burst", "32kbit",
                            "latency", "400ms"}));
    const auto restore = qScopeGuard([this] {
        ProjectSftpDownload::setStallTimeout(ProjectSftpDownload::kStallTimeout);
        _sshd.resume();
        onServer("tc", {"qdisc", "del", "dev", "kro-far", "root"});
    });
    const QByteArray published = randomBytes(4 * 1024 * 1024, 11);
    _sshd.publish("Slow.vede", published);
    const QString local = QDir(FtpUpload::uploadPath()).filePath("Slow.vede");
    TestUtil::writeFile(local, "the copy the panel runs");

    Outcome running;
    auto runner = runInto(ProjectSftpDownload::downloadProject(kServer, "root", kPassword, "Slow.vede", md5Of(published)),
                          &running);
    QTRY_VERIFY_WITH_TIMEOUT(partialBytes() > 0 || running.done, 30000);
    QVERIFY2(!running.done, qPrintable(running.failure));
    _sshd.pause();
    QTRY_VERIFY_WITH_TIMEOUT(running.done, 30000);
    QCOMPARE(running.failure, kServer + ": the server sent nothing for 1.5 s; download abandoned");
    QCOMPARE(TestUtil::readFile(local), QByteArray("the copy the panel runs"));
    QCOMPARE(partialBytes(), 0);

    // Going on, the same server gives the whole file.
    _sshd.resume();
    const Outcome again = download("Slow.vede", md5Of(published));
    QVERIFY2(again.failure.isEmpty(), qPrintable(again.failure));
    QVERIFY(TestUtil::readFile(local) == published);
}

QTEST_GUILESS_MAIN(OpensshSftpDownloadTest)
#include "openssh_sftp_download_test.moc"
