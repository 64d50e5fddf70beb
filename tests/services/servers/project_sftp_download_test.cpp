// Project downloads against an SFTP server nobody here wrote (AsyncSSH),
// on the real SSH port in this test's own network: the file arrives and is
// proven, names cannot reach outside the upload folder, each failure says
// what it was and never destroys the copy already there, a server whose
// host key changed is refused, a server that stops answering in the middle
// of a file or a cancel ends the download, and downloads never wait for Qt's
// global thread pool.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "services/network/ftp_upload.h"
#include "services/servers/project_file_md5.h"
#include "services/servers/project_sftp_download.h"
#include "support/log_capture.h"
#include "support/sftp_peer.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using TestUtil::randomBytes;
using TestUtil::md5Of;

// The download's outcome: the path, or the message it failed with.
struct Outcome {
    // Stays empty when the download fails, just as failure stays empty when it succeeds.
    QString path;
    QString failure;
};

// Without a value in md5 there is nothing to compare the file with. The default password is the
// one the peer accepts.
Outcome download(const QString& name, std::optional<QString> md5, const QString& password = QStringLiteral("secret"))
{
    Outcome outcome;
    try {
        outcome.path = TaskUtil::await(ProjectSftpDownload::downloadProject(
            QStringLiteral("127.0.0.1"), QStringLiteral("root"), password, name, std::move(md5)));
    } catch (const ProjectSftpException& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

// Files in the upload folder that are not projects: left-over partial
// downloads.
QStringList leftovers()
{
    // Hidden files are listed too, so a partial download whose name begins with a dot is not
    // missed.
    return QDir(FtpUpload::uploadPath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part"));
}

// How much of the file a running download has written so far.
qint64 partialBytes()
{
    const QStringList partial = leftovers();
    return partial.isEmpty() ? 0 : QFileInfo(QDir(FtpUpload::uploadPath()).filePath(partial.constFirst())).size();
}

// A download left running while the test looks on.
struct Running {
    Outcome outcome;
    bool done = false;
};

QCoro::Task<> runInto(QCoro::Task<QString> task, Running* running)
{
    try {
        running->outcome.path = co_await std::move(task);
    } catch (const ProjectSftpException& error) {
        running->outcome.failure = error.message();
    }
    running->done = true;
}

} // namespace

class ProjectSftpDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void md5OfFiles();
    void aFileArrivesAndIsProven_data();
    void aFileArrivesAndIsProven();
    void namesStayInTheUploadFolder();
    void failuresKeepTheCopyThere_data();
    void failuresKeepTheCopyThere();
    void aChangedHostKeyIsRefused();
    void aDownloadThatStopsEnds_data();
    void aDownloadThatStopsEnds();
    void downloadsDoNotWaitForTheGlobalPool();

private:
    SftpPeer _peer;
    std::unique_ptr<LogCapture> _log;
    QString _upload;
};

void ProjectSftpDownloadTest::initTestCase()
{
    _log = std::make_unique<LogCapture>(QStringLiteral("[SFTP]"));
    // Shows the peer's own error output if it does not start.
    QVERIFY2(_peer.start(), _peer.errors().constData());
    _upload = FtpUpload::uploadPath();
}

void ProjectSftpDownloadTest::md5OfFiles()
{
    QTemporaryDir dir;
    // 3 MiB + 17 = 3,145,745 bytes, an odd length that leaves a short last piece when read in even
    // blocks.
    const QByteArray big = randomBytes(3 * 1024 * 1024 + 17, 1);
    TestUtil::writeFile(dir.filePath("big"), big);
    TestUtil::writeFile(dir.filePath("empty"), "");
    QCOMPARE(TaskUtil::await(ProjectFileMd5::hexOfPath(dir.filePath("big"))), std::optional<QString>(md5Of(big)));
    QCOMPARE(TaskUtil::await(ProjectFileMd5::hexOfPath(dir.filePath("empty"))),
             std::optional<QString>(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
    // An empty path, a missing file and a directory each give no value, rather than an exception
    // or the MD5 of nothing.
    for (const QString& none : {QString(), dir.filePath("missing"), dir.path()})
        QCOMPARE(TaskUtil::await(ProjectFileMd5::hexOfPath(none)), std::optional<QString>());
}

void ProjectSftpDownloadTest::aFileArrivesAndIsProven_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("md5Case");
    // The expected MD5 is compared without regard to letter case.
    QTest::newRow("small, MD5 in upper case") << 1000 << "upper";
    // Many reads in flight, the last one short.
    QTest::newRow("5 MB, not a whole number of reads") << 5 * 1024 * 1024 + 333 << "lower";
    // No data ever arrives here, yet the file must still be created and its MD5 must match.
    QTest::newRow("empty file") << 0 << "lower";
    QTest::newRow("no MD5 to check") << 70000 << "none";
}

void ProjectSftpDownloadTest::aFileArrivesAndIsProven()
{
    QFETCH(int, size);
    QFETCH(QString, md5Case);
    // The size is also the seed, so every row has its own content. All rows save to Demo.vede, and
    // the file left by the row before cannot pass for the new one.
    const QByteArray data = randomBytes(size, quint32(size));
    _peer.publish("Demo.vede", data);
    std::optional<QString> md5;
    if (md5Case != "none")
        md5 = md5Case == "upper" ? md5Of(data).toUpper() : md5Of(data);
    // Drops the earlier rows' lines, so that exactly one "saved" line is expected below.
    _log->clear();
    const Outcome outcome = download("Demo.vede", md5);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(outcome.path, QDir(_upload).filePath("Demo.vede"));
    QVERIFY(TestUtil::readFile(outcome.path) == data);
    QCOMPARE(_log->lines().filter(QStringLiteral("[SFTP] saved ")),
             QStringList{"[SFTP] saved " + outcome.path + " from 127.0.0.1/com/visuals/Demo.vede"});
    QVERIFY(leftovers().isEmpty());
    // The server's key is on record for the next time.
    QVERIFY(TestUtil::readFile(ProjectSftpDownload::knownHostsPath()).contains("127.0.0.1 ssh-ed25519 "));
}

void ProjectSftpDownloadTest::namesStayInTheUploadFolder()
{
    _peer.publish("evil.vede", "evil");
    // Only the part after the last slash counts: "../../evil.vede" is fetched and saved as
    // evil.vede.
    const Outcome evil = download("../../evil.vede", std::nullopt);
    QVERIFY2(evil.failure.isEmpty(), qPrintable(evil.failure));
    QCOMPARE(evil.path, QDir(_upload).filePath("evil.vede"));
    QCOMPARE(TestUtil::readFile(evil.path), QByteArray("evil"));
    // Backslashes separate folders as well, even on systems where they are legal in names, and the
    // spaces around the name are trimmed.
    const Outcome windows = download(" ..\\..\\evil.vede ", std::nullopt);
    QCOMPARE(windows.path, evil.path);

    // Names that are no project files fail before any connection.
    const QByteArray loginsBefore = _peer.errors();
    // A wrong ending, an empty name, a folder with nothing after the slash, and a NUL inside the
    // name, where a C string would end after "a".
    for (const QString& name : {QStringLiteral("notes.txt"), QString(), QStringLiteral("dir/"),
                                QStringLiteral("a") + QChar(0) + QStringLiteral("b.vede")}) {
        auto task = ProjectSftpDownload::downloadProject("127.0.0.1", "root", "secret", name, std::nullopt);
        // Checked before the event loop runs again, so the refusal cannot have waited for the
        // network. The task is taken directly because download() would wait for it and hide this.
        QVERIFY(task.isReady());
        QCOMPARE(download(name, std::nullopt).failure, "Invalid project file name: " + name);
    }
    // Gives the peer time to report a connection, so that unchanged output means there was none.
    QTest::qWait(200);
    QCOMPARE(_peer.errors(), loginsBefore);
}

void ProjectSftpDownloadTest::failuresKeepTheCopyThere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("failure");
    const QByteArray published = randomBytes(200000, 7);
    _peer.publish("Kept.vede", published);
    // A well-formed MD5 that does not fit. The message also gives the MD5 actually found, so the
    // file has been fetched and hashed before it is rejected.
    QTest::newRow("wrong MD5") << "Kept.vede" << QString(32, u'0') << "secret"
                               << "Checksum mismatch for Kept.vede (expected " + QString(32, u'0') + ", got "
                                      + md5Of(published) + ")";
    // The text stops at the bracket because only the beginning is compared; the reason that
    // follows is left open.
    QTest::newRow("wrong password") << "Kept.vede" << "" << "wrong"
                                    << "127.0.0.1: login refused for root (";
    QTest::newRow("missing file") << "Missing.vede" << "" << "secret"
                                  << "Remote file not found or unreadable: /com/visuals/Missing.vede (No such file)";
}

void ProjectSftpDownloadTest::failuresKeepTheCopyThere()
{
    QFETCH(QString, name);
    QFETCH(QString, md5);
    QFETCH(QString, password);
    QFETCH(QString, failure);
    const QString local = QDir(_upload).filePath(name);
    // Planted before every row, so each failure has an existing copy it could damage, even for the
    // file missing on the server.
    TestUtil::writeFile(local, "the copy the panel runs");
    const Outcome outcome = download(name, md5, password);
    QVERIFY2(outcome.failure.startsWith(failure), qPrintable(outcome.failure));
    QVERIFY(outcome.path.isEmpty());
    // The new content may replace the old only after every check has passed; a failure leaves
    // these bytes as they were.
    QCOMPARE(TestUtil::readFile(local), QByteArray("the copy the panel runs"));
    QVERIFY(leftovers().isEmpty());
    QFile::remove(local);
}

void ProjectSftpDownloadTest::aChangedHostKeyIsRefused()
{
    _peer.publish("Demo.vede", "new");
    const QString local = QDir(_upload).filePath("Demo.vede");
    // Differs from the published content, so an overwrite would show.
    TestUtil::writeFile(local, "old");
    // The peer comes back with another key while the known-hosts file still holds the one recorded
    // earlier for the same address.
    _peer.newHostKey();
    QVERIFY2(_peer.start(), _peer.errors().constData());
    const QByteArray loginsBefore = _peer.errors();
    const Outcome outcome = download("Demo.vede", std::nullopt);
    QVERIFY2(outcome.failure.startsWith("127.0.0.1: the server's host key is not the one recorded"),
             qPrintable(outcome.failure));
    // The message names the file holding the recorded key, so the user can find the entry.
    QVERIFY(outcome.failure.contains(ProjectSftpDownload::knownHostsPath()));
    // Refused before the password was given away.
    QTest::qWait(200);
    QCOMPARE(_peer.errors(), loginsBefore);
    QCOMPARE(TestUtil::readFile(local), QByteArray("old"));

    // Nobody on the port at all.
    _peer.stop();
    // A connection that cannot be opened is also reported as ProjectSftpException with the host in
    // front, and the local copy stays.
    const Outcome nobody = download("Demo.vede", std::nullopt);
    QVERIFY2(nobody.failure.startsWith("127.0.0.1: "), qPrintable(nobody.failure));
    QCOMPARE(TestUtil::readFile(local), QByteArray("old"));
}

void ProjectSftpDownloadTest::aDownloadThatStopsEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("failure");
    QTest::newRow("server stopped") << "stop" << "127.0.0.1: the server sent nothing for 1.5 s; download abandoned";
    QTest::newRow("cancelled") << "cancel" << "127.0.0.1: download cancelled";
}

// The peer serves 32 KiB every 20 ms, so a 4 MiB file takes seconds and is
// caught in its middle: there the peer is stopped like a hung server (or
// the caller cancels), and the download must end by itself.
void ProjectSftpDownloadTest::aDownloadThatStopsEnds()
{
    QFETCH(QString, how);
    QFETCH(QString, failure);
    ProjectSftpDownload::setStallTimeout(std::chrono::milliseconds(1500));
    // The test before gave the peer a key of its own.
    QFile::remove(ProjectSftpDownload::knownHostsPath());
    _peer.setReadDelay(0.02);
    const auto restore = qScopeGuard([&] {
        ProjectSftpDownload::setStallTimeout(ProjectSftpDownload::kStallTimeout);
        _peer.resume();
        _peer.setReadDelay(0);
    });
    // The test before left nobody on the port.
    if (QTest::currentDataTag() == QLatin1String("server stopped"))
        QVERIFY2(_peer.start(), _peer.errors().constData());
    const QByteArray published = randomBytes(4 * 1024 * 1024, 11);
    _peer.publish("Slow.vede", published);
    const QString local = QDir(_upload).filePath("Slow.vede");
    TestUtil::writeFile(local, "the copy the panel runs");

    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    Running running;
    auto runner = runInto(ProjectSftpDownload::downloadProject("127.0.0.1", "root", "secret", "Slow.vede",
                                                               md5Of(published), cancel),
                          &running);
    QTRY_VERIFY_WITH_TIMEOUT(partialBytes() > 0 || running.done, 30000);
    QVERIFY2(!running.done, qPrintable(running.outcome.failure));
    if (how == "stop")
        _peer.pause();
    else
        cancel->store(true);
    // The worker is not one of the global pool's.
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(running.done, 30000);
    QCOMPARE(running.outcome.failure, failure);
    QCOMPARE(TestUtil::readFile(local), QByteArray("the copy the panel runs"));
    QVERIFY(leftovers().isEmpty());

    // Going again, the same server gives the whole file.
    _peer.resume();
    _peer.setReadDelay(0);
    const Outcome again = download("Slow.vede", md5Of(published));
    QVERIFY2(again.failure.isEmpty(), qPrintable(again.failure));
    QVERIFY(TestUtil::readFile(local) == published);
}

// Every worker of the global pool is taken (pictures being decoded, fonts
// read): a download still runs.
void ProjectSftpDownloadTest::downloadsDoNotWaitForTheGlobalPool()
{
    QThreadPool* global = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int workers = global->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        global->start([&] {
            started.release();
            release.acquire();
        });
    const auto free = qScopeGuard([&] {
        release.release(workers);
        global->waitForDone();
    });
    QVERIFY(started.tryAcquire(workers, 30000));
    const QByteArray published = randomBytes(300000, 12);
    _peer.publish("Busy.vede", published);
    // No MD5 to check: that one is the global pool's work.
    const Outcome outcome = download("Busy.vede", std::nullopt);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QVERIFY(TestUtil::readFile(outcome.path) == published);
}

QTEST_GUILESS_MAIN(ProjectSftpDownloadTest)
#include "project_sftp_download_test.moc"
