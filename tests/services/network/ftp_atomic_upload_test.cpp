// An upload replaces its file only when it has arrived whole: against a real
// server on 127.0.0.1 and Python's ftplib, an upload broken off in every way
// a client can break it (killed, data connection reset, ABOR) and one that
// runs out of room leave the old file byte for byte and report nothing; a
// whole STOR replaces the file in one step and is reported once; APPE adds
// to a copy of the file; part files a crash left behind go when the server
// starts.

#include <csignal>
#include <memory>

#include <sys/resource.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "services/network/ftp_server.h"
#include "services/network/ftp_upload.h"
#include "services/network/ftp_upload_notify.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

const QString kPeer = QStringLiteral(KRO_SOURCE_DIR "/tests/services/network/ftp_upload_peer.py");
const QString kPassword = QStringLiteral("right-one");
const QByteArray kOld = QByteArray("the project that runs now ").repeated(400); // 10.4 kB

// What the peer sends: SIZE bytes of its fixed pattern.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every part file under `folder`.
QStringList partFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.fileName().contains(QLatin1String(".part-")))
            found.append(info.fileName());
    }
    return found;
}

// The peer's JSON lines by step.
QHash<QString, QJsonObject> stepsOf(const QByteArray& out)
{
    QHash<QString, QJsonObject> steps;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (!step.isEmpty())
            steps.insert(step.value(QLatin1String("step")).toString(), step);
    }
    return steps;
}

// A process limit on the size of the files it writes, for the duration of
// one test: a write past it fails as on a full disk (EFBIG instead of a
// signal, as SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_before);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _handler);
    }

private:
    rlimit _before{};
    void (*_handler)(int) = nullptr;
};

} // namespace

class FtpAtomicUploadTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aBrokenOffUploadLeavesTheOldFileAndReportsNothing_data();
    void aBrokenOffUploadLeavesTheOldFileAndReportsNothing();
    void anUploadWithoutRoomLeavesTheOldFile_data();
    void anUploadWithoutRoomLeavesTheOldFile();
    void aWholeUploadReplacesTheFileInOneStepAndIsReportedOnce();
    void aNewProjectArrivingWholeIsReportedByTheWatcherToo();
    void appendAddsToTheFile();
    void leftoverPartFilesGoWhenTheServerStarts();

private:
    void startServer();
    // Runs the peer to its end (or its death); its steps by name.
    QHash<QString, QJsonObject> peer(const QString& how, const QString& verb, const QString& name, int size);

    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<FtpServer> _server;
    QStringList _reports;
};

void FtpAtomicUploadTest::init()
{
    _server.reset();
    _reports.clear();
    _root = std::make_unique<QTemporaryDir>();
    QVERIFY(_root->isValid());
    TestUtil::writeFile(_root->filePath(QStringLiteral("Show.vede")), kOld);
}

void FtpAtomicUploadTest::startServer()
{
    FtpSession::Settings settings;
    settings.password = kPassword;
    FtpPeerLimits::Limits limits;
    limits.loginDelay = 1ms;
    limits.maxLoginDelay = 5ms;
    NotifyingPhysicalFileOperations files(_root->path(), QStringLiteral("/"),
                                          [this](const QString& path) { _reports.append(path); });
    _server = std::make_unique<FtpServer>(files, [settings] { return settings; }, limits);
    QVERIFY(_server->listen(QHostAddress::LocalHost, 0));
}

QHash<QString, QJsonObject> FtpAtomicUploadTest::peer(const QString& how, const QString& verb, const QString& name,
                                                      int size)
{
    const TestUtil::ProcessResult result = TestUtil::runServing(
        QStringLiteral("/usr/bin/python3"),
        {kPeer, QStringLiteral("127.0.0.1"), QString::number(_server->serverPort()), kPassword, how, verb, name,
         QString::number(size)},
        60000, {QStringLiteral("PYTHONDONTWRITEBYTECODE=1")});
    return stepsOf(result.out);
}

void FtpAtomicUploadTest::aBrokenOffUploadLeavesTheOldFileAndReportsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("reply"); // the start of the server's answer, when the client is still there to hear it
    QTest::newRow("STOR, client killed") << "kill" << "STOR" << "";
    QTest::newRow("APPE, client killed") << "kill" << "APPE" << "";
    QTest::newRow("STOR, data connection reset") << "reset" << "STOR" << "426";
    QTest::newRow("APPE, data connection reset") << "reset" << "APPE" << "426";
    QTest::newRow("STOR, ABOR") << "abort" << "STOR" << "426";
}

void FtpAtomicUploadTest::aBrokenOffUploadLeavesTheOldFileAndReportsNothing()
{
    QFETCH(QString, how);
    QFETCH(QString, verb);
    QFETCH(QString, reply);
    startServer();
    const QHash<QString, QJsonObject> steps = peer(how, verb, QStringLiteral("Show.vede"), 4 << 20);
    if (!reply.isEmpty())
        QVERIFY2(steps.value("upload").value("reply").toString().startsWith(reply),
                 qPrintable(steps.value("upload").value("reply").toString()));
    // The server is done with the session once the part file is gone.
    QTRY_VERIFY2_WITH_TIMEOUT(partFiles(_root->path()).isEmpty(), qPrintable(partFiles(_root->path()).join(' ')), 10000);
    QCOMPARE(contents(_root->filePath("Show.vede")), kOld);
    QCOMPARE(_reports, QStringList());
}

void FtpAtomicUploadTest::anUploadWithoutRoomLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("verb");
    QTest::newRow("STOR") << "STOR";
    QTest::newRow("APPE") << "APPE";
}

void FtpAtomicUploadTest::anUploadWithoutRoomLeavesTheOldFile()
{
    // A tmpfs of a few kilobytes would need a mount namespace of its own,
    // which this in-process server cannot enter once its threads run; a
    // file-size limit makes the very same write fail, with EFBIG for ENOSPC.
    QFETCH(QString, verb);
    startServer();
    QHash<QString, QJsonObject> steps;
    {
        const FileSizeLimit limit(256 * 1024);
        steps = peer(QStringLiteral("complete"), verb, QStringLiteral("Show.vede"), 2 << 20);
    }
    QVERIFY2(steps.value("upload").value("reply").toString().startsWith("452"),
             qPrintable(steps.value("upload").value("reply").toString()));
    QCOMPARE(contents(_root->filePath("Show.vede")), kOld);
    QCOMPARE(partFiles(_root->path()), QStringList());
    QCOMPARE(_reports, QStringList());
}

void FtpAtomicUploadTest::aWholeUploadReplacesTheFileInOneStepAndIsReportedOnce()
{
    startServer();
    const int size = 3 << 20;
    const QHash<QString, QJsonObject> steps = peer(QStringLiteral("peek"), QStringLiteral("STOR"),
                                                   QStringLiteral("Show.vede"), size);
    // Half-way, another client sees the old file whole and no part file.
    QCOMPARE(steps.value("target").value("value").toString(),
             QString::fromLatin1(QCryptographicHash::hash(kOld, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(steps.value("list").value("value").toArray().toVariantList(), QVariantList{"Show.vede"});
    QVERIFY2(steps.value("upload").value("reply").toString().startsWith("226"),
             qPrintable(steps.value("upload").value("reply").toString()));
    QVERIFY(contents(_root->filePath("Show.vede")) == pattern(size));
    QCOMPARE(partFiles(_root->path()), QStringList());
    QCOMPARE(_reports, QStringList{_root->filePath("Show.vede")});
}

void FtpAtomicUploadTest::aNewProjectArrivingWholeIsReportedByTheWatcherToo()
{
    startServer();
    FtpUploadNotify watcher;
    watcher.setTiming(20ms, 10ms);
    QStringList seen;
    watcher.setOnReady([&seen](const QString& path) { seen.append(QFileInfo(path).fileName()); });
    watcher.start(_root->path());
    const QHash<QString, QJsonObject> steps = peer(QStringLiteral("complete"), QStringLiteral("STOR"),
                                                   QStringLiteral("New.vede"), 1 << 20);
    QVERIFY(steps.value("upload").value("reply").toString().startsWith("226"));
    QCOMPARE(steps.value("list").value("value").toArray().toVariantList(), (QVariantList{"New.vede", "Show.vede"}));
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{"New.vede"}, 10000);
    QCOMPARE(_reports, QStringList{_root->filePath("New.vede")});
}

void FtpAtomicUploadTest::appendAddsToTheFile()
{
    startServer();
    const int size = 1 << 20;
    const QHash<QString, QJsonObject> steps = peer(QStringLiteral("complete"), QStringLiteral("APPE"),
                                                   QStringLiteral("Show.vede"), size);
    QVERIFY2(steps.value("upload").value("reply").toString().startsWith("226"),
             qPrintable(steps.value("upload").value("reply").toString()));
    QVERIFY(contents(_root->filePath("Show.vede")) == kOld + pattern(size));
    QCOMPARE(partFiles(_root->path()), QStringList());
    QCOMPARE(_reports, QStringList{_root->filePath("Show.vede")});
}

void FtpAtomicUploadTest::leftoverPartFilesGoWhenTheServerStarts()
{
    const QStringList leftovers{".Show.vede.part-0123456789ab", "sub/.a.ekro.part-ffffffffffff"};
    const QStringList kept{".Show.vede.part-", ".Show.vede.part-xyz", "Show.vede.part-0123456789ab",
                           ".notes.part-0123456789abc", "sub/b.vede"};
    for (const QString& name : leftovers + kept)
        TestUtil::writeFile(_root->filePath(name), "x");
    startServer();
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo::exists(_root->filePath(name)), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(QFileInfo::exists(_root->filePath(name)), qPrintable(name));
    QCOMPARE(contents(_root->filePath("Show.vede")), kOld);
}

QTEST_GUILESS_MAIN(FtpAtomicUploadTest)
#include "ftp_atomic_upload_test.moc"
