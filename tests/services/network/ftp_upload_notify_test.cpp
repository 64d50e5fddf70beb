// The upload folder's watcher on a real folder with its real waits (700 ms
// after the last change, then length readings 150 ms apart): what is
// reported, once, and what never is.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "services/network/ftp_upload_notify.h"
#include "support/test_util.h"

class FtpUploadNotifyTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void burstsUnderTheWaitGiveOneReportAfterTheLast();
    void otherFilesSubfoldersAndDeletedFilesGiveNone();
    void aFileMovedToAProjectNameGivesNone();
    void anEmptyFileIsReportedAfterItsReadings();
    void stopForgetsPendingWaits();
    void thePlayersOwnDownloadsAreNoUploads();
    void aFileIsReportedOnceAsItIs();
    void aLinkIsReportedOnlyWhenItLeadsInside_data();
    void aLinkIsReportedOnlyWhenItLeadsInside();

private:
    QString path(const QString& name) const { return QDir(_folder->path()).filePath(name); }
    std::unique_ptr<QTemporaryDir> _folder;
    std::unique_ptr<FtpUploadNotify> _watcher;
    QStringList _reports;
    QElapsedTimer _clock;
    qint64 _reportedAt = -1;
};

void FtpUploadNotifyTest::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    _reports.clear();
    _reportedAt = -1;
    _watcher = std::make_unique<FtpUploadNotify>();
    _watcher->setOnReady([this](const QString& file) {
        _reports.append(QFileInfo(file).fileName());
        _reportedAt = _clock.elapsed();
    });
    _watcher->start(_folder->path());
    _clock.start();
}

void FtpUploadNotifyTest::cleanup() { _watcher.reset(); }

void FtpUploadNotifyTest::burstsUnderTheWaitGiveOneReportAfterTheLast()
{
    QFile file(path("Demo.vede"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    qint64 lastWrite = 0;
    for (int burst = 0; burst < 4; ++burst) {
        file.write(QByteArray(64 * 1024, char('a' + burst)));
        file.flush();
        lastWrite = _clock.elapsed();
        // Well under the 700 ms wait, so a machine that stalls the test for a
        // while still writes the next burst before the wait could end. Four
        // bursts span less than one wait: a wait that the later bursts did
        // not restart would end under 700 ms after the last one.
        QTest::qWait(100);
    }
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(_reports, QStringList{"Demo.vede"}, 5000);
    QVERIFY2(_reportedAt - lastWrite >= 700, qPrintable(QString::number(_reportedAt - lastWrite)));
    QTest::qWait(1500);
    QCOMPARE(_reports.size(), 1);
}

void FtpUploadNotifyTest::otherFilesSubfoldersAndDeletedFilesGiveNone()
{
    TestUtil::writeFile(path("readme.txt"), "hello");
    TestUtil::writeFile(path("sub/Inner.vede"), "inner");
    TestUtil::writeFile(path("Gone.ekro"), "gone");
    QTest::qWait(100);
    QVERIFY(QFile::remove(path("Gone.ekro")));
    QTest::qWait(2000);
    QCOMPARE(_reports, QStringList());
}

void FtpUploadNotifyTest::aFileMovedToAProjectNameGivesNone()
{
    TestUtil::writeFile(path("upload.tmp"), "a finished upload under a temporary name");
    QTest::qWait(300);
    QVERIFY(QFile::rename(path("upload.tmp"), path("Moved.vede")));
    QTest::qWait(2000);
    QCOMPARE(_reports, QStringList());
    // It is still watched: a later write to it is an upload.
    TestUtil::writeFile(path("Moved.vede"), "written again, longer than before");
    QTRY_COMPARE_WITH_TIMEOUT(_reports, QStringList{"Moved.vede"}, 5000);
}

void FtpUploadNotifyTest::anEmptyFileIsReportedAfterItsReadings()
{
    TestUtil::writeFile(path("Empty.tpxproj"), QByteArray());
    // 700 ms, then twenty readings 150 ms apart that never agree on a length
    // above zero; it still exists, so it is reported.
    QTRY_COMPARE_WITH_TIMEOUT(_reports, QStringList{"Empty.tpxproj"}, 8000);
    QVERIFY2(_reportedAt >= 700 + 19 * 150, qPrintable(QString::number(_reportedAt)));
}

void FtpUploadNotifyTest::stopForgetsPendingWaits()
{
    TestUtil::writeFile(path("Stopped.vede"), "content");
    QTest::qWait(200);
    _watcher->stop();
    QVERIFY(!_watcher->isWatching());
    QTest::qWait(1500);
    QCOMPARE(_reports, QStringList());
}

// A project the player downloaded itself settles in the folder: no report,
// so nothing opens it again later. A later write to it is an upload.
void FtpUploadNotifyTest::thePlayersOwnDownloadsAreNoUploads()
{
    TestUtil::writeFile(path("Road.vede"), "downloaded");
    _watcher->writtenByPlayer(path("Road.vede"));
    QTest::qWait(2000);
    QCOMPARE(_reports, QStringList());
    TestUtil::writeFile(path("Road.vede"), "uploaded afterwards, longer");
    QTRY_COMPARE_WITH_TIMEOUT(_reports, QStringList{"Road.vede"}, 5000);
}

// A file written in place, then the folder changing around it (a working
// folder made, another file arriving), then another road telling of it
// again: it was reported as it is, and is not again until it changes.
void FtpUploadNotifyTest::aFileIsReportedOnceAsItIs()
{
    TestUtil::writeFile(path("Kept.vede"), "first");
    QFile file(path("Kept.vede"));
    QVERIFY(file.open(QIODevice::Append));
    file.write(QByteArray(10000, 'k'));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(_reports, QStringList{"Kept.vede"}, 5000);
    QVERIFY(QDir(_folder->path()).mkdir("Other_workspace"));
    TestUtil::writeFile(path("Other.vede"), "another upload");
    _watcher->changed(path("Kept.vede"));
    QTRY_COMPARE_WITH_TIMEOUT(_reports, (QStringList{"Kept.vede", "Other.vede"}), 5000);
    QTest::qWait(1500);
    QCOMPARE(_reports, (QStringList{"Kept.vede", "Other.vede"}));
    // Files that were there before the watch began are no uploads either.
    _watcher->start(_folder->path());
    TestUtil::writeFile(path("Third.vede"), "a third");
    QTRY_COMPARE_WITH_TIMEOUT(_reports, (QStringList{"Kept.vede", "Other.vede", "Third.vede"}), 5000);
    QTest::qWait(1500);
    QCOMPARE(_reports.size(), 3);
}

void FtpUploadNotifyTest::aLinkIsReportedOnlyWhenItLeadsInside_data()
{
    // Where a link named Linked.vede leads: "@" is a folder elsewhere.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("reported");
    QTest::newRow("a file in a subfolder") << "data/real.bin" << true;
    QTest::newRow("a file elsewhere, absolute") << "@/Secret.vede" << false;
    QTest::newRow("a file elsewhere, relative") << "relative:@/Secret.vede" << false;
    QTest::newRow("a folder inside") << "data" << false;
}

void FtpUploadNotifyTest::aLinkIsReportedOnlyWhenItLeadsInside()
{
    QFETCH(QString, target);
    QFETCH(bool, reported);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    TestUtil::writeFile(QDir(elsewhere.path()).filePath("Secret.vede"), "not the folder's");
    TestUtil::writeFile(path("data/real.bin"), "the folder's own");
    target.replace('@', elsewhere.path());
    if (target.startsWith("relative:"))
        target = QDir(_folder->path()).relativeFilePath(target.mid(int(qstrlen("relative:"))));
    QVERIFY(QFile::link(target, path("Linked.vede")));
    // A plain upload a little later: its report comes after the link's
    // would have (the waits are the same; a change seen together with the
    // link's could be checked first).
    QTest::qWait(300);
    TestUtil::writeFile(path("After.vede"), "uploaded after the link was made");
    const QStringList expected = reported ? QStringList{"Linked.vede", "After.vede"} : QStringList{"After.vede"};
    QTRY_COMPARE_WITH_TIMEOUT(_reports, expected, 8000);
}

QTEST_GUILESS_MAIN(FtpUploadNotifyTest)
#include "ftp_upload_notify_test.moc"
