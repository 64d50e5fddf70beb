// The device sync against an SFTP server nobody here wrote (AsyncSSH) on the
// SSH port of this test's own network, with the server saved in the
// player's registry: what a project list from a server leads to, for each
// kind of selection and each state of the device's copy.

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "services/network/ftp_upload.h"
#include "services/servers/device_project_selection.h"
#include "services/servers/device_project_sync.h"
#include "services/servers/project_server_registry.h"
#include "services/servers/project_sftp_download.h"
#include "services/shell/remote_project_controller.h"
#include "support/log_capture.h"
#include "support/sftp_peer.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

using TestUtil::md5Of;

const QString kHost = QStringLiteral("127.0.0.1");

// Reads the store anew on each call, so a test sees what the sync has written and not the object
// it saved itself. Empty when the stored text gives no selection.
std::optional<DeviceProjectSelection> storedSelection()
{
    return TaskUtil::await(DeviceProjectStore::load());
}

} // namespace

// The sync tests store a selection, hand a project list to the one DeviceProjectSync instance,
// wait for listHandled and compare up to four traces: log lines, stored selection, file in the
// upload folder and pending open requests. Two tests leave the sync out and check the stored text
// and the names and keys. The server and its registry entry are set up once and shared, while
// init() empties selection, folder and log before each test. Open requests are not emptied, so
// tests compare them with an earlier snapshot or look for one path.
class DeviceProjectSyncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void selectionsAreStoredAndReadBack_data();
    void selectionsAreStoredAndReadBack();
    void namesAndKeys();
    void aCopyAtTheListedMd5IsKept();
    void aStaleMd5IsConfirmedFromTheFile();
    void aNewerFileIsDownloadedAndOpened();
    void anEmptyMd5DownloadsEveryTime();
    void aLocalSelectionFollowsAnyServer();
    void aServerNameWithAPathIsLookedForInTheUploadFolder_data();
    void aServerNameWithAPathIsLookedForInTheUploadFolder();
    void listsThatDoNotConcernTheSelectionAreIgnored();
    void aBurstIsDecidedOnce();
    void failuresKeepTheSelection();
    void aServerThatStopsMidFileReleasesTheHost();

private:
    // Hands `projects` from `host` to the sync and waits for its decision.
    void decide(const QString& host, const QList<ServerProjectInfo>& projects);
    QStringList opened();

    SftpPeer _peer;
    std::unique_ptr<LogCapture> _log;
    // init() deletes this folder with all it holds. QDir takes an empty path for the working
    // directory, so this must be set before the first test runs.
    QString _upload;
};

void DeviceProjectSyncTest::initTestCase()
{
    _log = std::make_unique<LogCapture>(QStringLiteral("[device-sync]"));
    QVERIFY2(_peer.start(kHost, 22, "root", "secret"), _peer.errors().constData());
    TaskUtil::await(ProjectServerRegistry::instance().addServer(kHost, "root", "secret"));
    QVERIFY(ProjectServerRegistry::instance().configFor(kHost));
    _upload = TaskUtil::await(FtpUpload::uploadDir());
}

// Qt Test calls this before each test function and each data row. Many tests use the name
// Demo.vede, so a copy or MD5 left by one would decide the next. The log is cleared last so that
// lines from the clean-up do not count.
void DeviceProjectSyncTest::init()
{
    TaskUtil::await(DeviceProjectStore::clear());
    QDir(_upload).removeRecursively();
    QDir().mkpath(_upload);
    _log->clear();
}

// listHandled also comes for a list that is ignored, so tests that expect silence can wait for the
// decision like the others. A failed wait marks the test as failed but returns from this helper
// only.
void DeviceProjectSyncTest::decide(const QString& host, const QList<ServerProjectInfo>& projects)
{
    // The spy must exist before the list is handed over, since it records just the signals sent
    // after its creation.
    QSignalSpy handled(&DeviceProjectSync::instance(), &DeviceProjectSync::listHandled);
    DeviceProjectSync::instance().scheduleOnProjectsList(host, projects);
    QVERIFY(handled.wait(30000));
    // The open request goes out after the next frame.
    QTest::qWait(50);
}

// Open requests wait in the mailbox: nobody has set a handler.
QStringList DeviceProjectSyncTest::opened()
{
    return RemoteProjectController::instance().pending();
}

// An empty key means that the text gives no selection; "-" stands for a selection without an MD5,
// which keeps it apart from an empty one.
void DeviceProjectSyncTest::selectionsAreStoredAndReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("md5");
    QTest::newRow("server") << R"({"isLocal":false,"localPath":null,"serverHost":"10.0.0.5","serverProjectName":"Demo.vede","expectedMd5":"AB"})"
                            << "server:10.0.0.5:Demo.vede" << "AB";
    QTest::newRow("server without md5") << R"({"serverHost":"h","serverProjectName":"P.vede"})" << "server:h:P.vede"
                                        << "-";
    QTest::newRow("local, md5 not read back")
        << R"({"isLocal":true,"localPath":"D:\\panels\\Demo.vede","expectedMd5":"ab"})" << "local:D:\\panels\\Demo.vede"
        << "-";
    // A text is not the boolean true, so this is read as a server selection. It has neither host
    // nor name, and the result is no selection although a localPath is there.
    QTest::newRow("isLocal as text is a server selection") << R"({"isLocal":"true","localPath":"/a.vede"})" << ""
                                                            << "-";
    QTest::newRow("local without path") << R"({"isLocal":true,"localPath":null})" << "" << "-";
    QTest::newRow("server without host") << R"({"isLocal":false,"serverProjectName":"P.vede"})" << "" << "-";
    QTest::newRow("empty name") << R"({"serverHost":"h","serverProjectName":""})" << "" << "-";
    QTest::newRow("numbers by their text form") << R"({"serverHost":10,"serverProjectName":2.5,"expectedMd5":7})"
                                                << "server:10:2.5" << "7";
    QTest::newRow("not an object") << "[1]" << "" << "-";
    QTest::newRow("not JSON") << "{isLocal" << "" << "-";
    QTest::newRow("nothing") << "" << "" << "-";
}

void DeviceProjectSyncTest::selectionsAreStoredAndReadBack()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, md5);
    // The text goes straight into the settings, past save(), because most rows hold forms that
    // save() would not write.
    QSettings().setValue(DeviceProjectStore::settingsKey, text);
    const std::optional<DeviceProjectSelection> read = storedSelection();
    QCOMPARE(read ? read->selectionKey() : QString(), key);
    if (!read)
        return;
    QCOMPARE(read->expectedMd5.value_or("-"), md5);
    // Written back, it reads the same.
    TaskUtil::await(DeviceProjectStore::save(*read));
    QCOMPARE(storedSelection(), read);
    // All five members are written even when the text that was read had fewer: the row with just a
    // host and a name also comes back with isLocal, localPath and expectedMd5.
    const Json written = JsonDecode::decode(QSettings().value(DeviceProjectStore::settingsKey).toString().toUtf8());
    QCOMPARE(written.size(), std::size_t(5));
}

void DeviceProjectSyncTest::namesAndKeys()
{
    // Both separators are cut at, whatever the platform: a backslash path gives Demo.vede on Linux
    // too.
    QCOMPARE(DeviceProjectSelection::local("D:\\panels\\Demo.vede").displayName(), std::optional<QString>("Demo.vede"));
    QCOMPARE(DeviceProjectSelection::local("/srv/a/b.ekro").displayName(), std::optional<QString>("b.ekro"));
    QCOMPARE(DeviceProjectSelection::local("").displayName(), std::optional<QString>());
    QCOMPARE(DeviceProjectSelection::server("h", "x.vede").displayName(), std::optional<QString>("x.vede"));
    // The MD5 is no part of the key, so a selection keeps its key when a download changes the MD5.
    // A default selection counts as a server one with empty host and name, hence the two bare
    // colons.
    QCOMPARE(DeviceProjectSelection::server("h", "x.vede", "1").selectionKey(),
             DeviceProjectSelection::server("h", "x.vede").selectionKey());
    QCOMPARE(DeviceProjectSelection().selectionKey(), QString("server::"));
}

void DeviceProjectSyncTest::aCopyAtTheListedMd5IsKept()
{
    _peer.publish("Demo.vede", "server copy");
    // Stored in upper case and listed as md5Of() gives it, so the comparison has to ignore case.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Demo.vede", md5Of("server copy").toUpper())));
    const QStringList before = opened();
    decide(kHost, {{"Demo.vede", md5Of("server copy")}});
    QCOMPARE(_log->lines(), QStringList{"[device-sync] Demo.vede already at remote md5 on 127.0.0.1"});
    // init() left the folder empty and it stays empty: the stored MD5 alone decides here, and the
    // missing file does not cause a download.
    QVERIFY(!QFile::exists(QDir(_upload).filePath("Demo.vede")));
    QCOMPARE(opened(), before);
}

void DeviceProjectSyncTest::aStaleMd5IsConfirmedFromTheFile()
{
    TestUtil::writeFile(QDir(_upload).filePath("Demo.vede"), "current");
    // "0123" matches nothing, so the sync has to hash the file. That gives the listed MD5, the
    // download is left out, and the listed value replaces "0123" in the store, so the next list
    // can be settled without hashing.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Demo.vede", "0123")));
    const QStringList before = opened();
    // The selected project stands second, so it must be found by name and not by position.
    decide(kHost, {{"Other.vede", "99"}, {"Demo.vede", md5Of("current")}});
    QCOMPARE(_log->lines(), QStringList{"[device-sync] Demo.vede up to date on 127.0.0.1"});
    QCOMPARE(storedSelection(), DeviceProjectSelection::server(kHost, "Demo.vede", md5Of("current")));
    QCOMPARE(opened(), before);
}

void DeviceProjectSyncTest::aNewerFileIsDownloadedAndOpened()
{
    const QString local = QDir(_upload).filePath("Demo.vede");
    TestUtil::writeFile(local, "old");
    _peer.publish("Demo.vede", "newer");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Demo.vede", md5Of("old"))));
    decide(kHost, {{"Demo.vede", md5Of("newer")}});
    // local= is the MD5 of the file on disk before the download, remote= the one from the list.
    QCOMPARE(_log->lines(), QStringList{"[device-sync] updating Demo.vede from 127.0.0.1 (local=" + md5Of("old")
                                        + ", remote=" + md5Of("newer") + ")"});
    QCOMPARE(TestUtil::readFile(local), QByteArray("newer"));
    QCOMPARE(storedSelection(), DeviceProjectSelection::server(kHost, "Demo.vede", md5Of("newer")));
    QTRY_VERIFY(opened().contains(local));
    // The next list with the same MD5 changes nothing.
    _log->clear();
    decide(kHost, {{"Demo.vede", md5Of("newer")}});
    QCOMPARE(_log->lines(), QStringList{"[device-sync] Demo.vede already at remote md5 on 127.0.0.1"});
}

void DeviceProjectSyncTest::anEmptyMd5DownloadsEveryTime()
{
    _peer.publish("Plain.vede", "plain");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Plain.vede")));
    // With no MD5 in the list there is nothing to compare with. Round 0 finds no file and logs
    // "missing"; round 1 finds the copy from round 0, logs its MD5 and updates all the same.
    for (int round = 0; round < 2; ++round) {
        _log->clear();
        decide(kHost, {{"Plain.vede", ""}});
        QCOMPARE(_log->lines(), QStringList{"[device-sync] updating Plain.vede from 127.0.0.1 (local="
                                            + (round == 0 ? QString("missing") : md5Of("plain")) + ", remote=)"});
        QCOMPARE(storedSelection(), DeviceProjectSelection::server(kHost, "Plain.vede", ""));
    }
}

void DeviceProjectSyncTest::aLocalSelectionFollowsAnyServer()
{
    _peer.publish("Demo.vede", "from the server");
    // A local selection names no host, so the list is matched by the file name at the end of the
    // path. The download goes to the upload folder, and the selection stays local but now points
    // at that copy instead of the D: path.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::local("D:\\panels\\Demo.vede")));
    decide(kHost, {{"Demo.vede", md5Of("from the server")}});
    const QString copy = QDir(_upload).filePath("Demo.vede");
    QCOMPARE(TestUtil::readFile(copy), QByteArray("from the server"));
    QCOMPARE(storedSelection(), DeviceProjectSelection::local(copy));
    QTRY_VERIFY(opened().contains(copy));
}

void DeviceProjectSyncTest::aServerNameWithAPathIsLookedForInTheUploadFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("copyInside");
    for (const char* name : {"../../x.vede", "sub/../../x.vede"}) {
        QTest::newRow(QByteArray(name) + ", only a file outside") << QString(name) << false;
        QTest::newRow(QByteArray(name) + ", copy in the folder") << QString(name) << true;
    }
}

// The check before a download looks at the file the download would write:
// the name's last component in the upload folder, never a path the name
// leads to.
void DeviceProjectSyncTest::aServerNameWithAPathIsLookedForInTheUploadFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, copyInside);
    // cleanPath() resolves the dots as text. With an upload folder /a/b/up, "../../x.vede" gives
    // /a/x.vede and "sub/../../x.vede" gives /a/b/x.vede, both outside it.
    const QString outside = QDir::cleanPath(QDir(_upload).filePath(name));
    QVERIFY(!outside.startsWith(_upload + "/"));
    // The outside file has exactly the listed MD5. A check that followed the name would find it
    // and log "up to date", which the rows without an inside copy would show as a failure.
    TestUtil::writeFile(outside, "current");
    // init() clears the upload folder alone, so this file has to be removed here, also when a
    // check returns early.
    const auto removeOutside = qScopeGuard([&] { QFile::remove(outside); });
    const QString inside = QDir(_upload).filePath("x.vede");
    if (copyInside)
        TestUtil::writeFile(inside, "current");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, name, "0123")));
    decide(kHost, {{name, md5Of("current")}});
    // first() needs a list that is not empty. Just the first line is compared, because nothing is
    // published under this name and the attempted download may log more.
    QVERIFY2(!_log->lines().isEmpty(), "no decision logged");
    if (copyInside)
        QCOMPARE(_log->lines().first(), "[device-sync] " + name + " up to date on 127.0.0.1");
    else
        QCOMPARE(_log->lines().first(), "[device-sync] updating " + name + " from 127.0.0.1 (local=missing, remote="
                                            + md5Of("current") + ")");
    QCOMPARE(TestUtil::readFile(outside), QByteArray("current"));
}

void DeviceProjectSyncTest::listsThatDoNotConcernTheSelectionAreIgnored()
{
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Demo.vede", "1")));
    // Another host, a name that differs in case and an empty store: each list is handled without a
    // log line, and the single check after them covers all three.
    decide("127.0.0.2", {{"Demo.vede", "2"}});
    decide(kHost, {{"demo.vede", "2"}});
    // Nothing selected at all.
    TaskUtil::await(DeviceProjectStore::clear());
    decide(kHost, {{"Demo.vede", "2"}});
    QCOMPARE(_log->lines(), QStringList());
    // A server that is not saved: no credentials.
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server("127.0.0.3", "Demo.vede")));
    decide("127.0.0.3", {{"Demo.vede", "2"}});
    QCOMPARE(_log->lines(), QStringList{"[device-sync] no credentials for 127.0.0.3"});
}

void DeviceProjectSyncTest::aBurstIsDecidedOnce()
{
    _peer.publish("Demo.vede", "v10");
    TaskUtil::await(DeviceProjectStore::save(DeviceProjectSelection::server(kHost, "Demo.vede")));
    QSignalSpy handled(&DeviceProjectSync::instance(), &DeviceProjectSync::listHandled);
    QElapsedTimer burst;
    burst.start();
    // Ten lists, 25 ms apart, carry the MD5s of v1 to v10, but the server holds v10. A decision on
    // an earlier list would log a different remote MD5.
    for (int i = 1; i <= 10; ++i) {
        DeviceProjectSync::instance().scheduleOnProjectsList(kHost, {{"Demo.vede", md5Of("v" + QByteArray::number(i))}});
        QTest::qWait(25);
    }
    // A machine that stalled the burst until a wait could end has rightly
    // decided more than once; only a burst well inside one wait proves anything.
    if (burst.elapsed() >= DeviceProjectSync::debounce.count() * 9 / 10 && handled.count() > 0)
        QSKIP("the machine stalled the burst past the debounce wait");
    QVERIFY(handled.wait(30000));
    // Two more waiting periods give a second, unwanted decision time to show up before the signals
    // are counted.
    QTest::qWait(DeviceProjectSync::debounce.count() * 2);
    QCOMPARE(handled.count(), 1);
    QCOMPARE(_log->lines().size(), 1);
    QVERIFY2(_log->lines().constFirst().endsWith("remote=" + md5Of("v10") + ")"), qPrintable(_log->lines().join('\n')));
    QCOMPARE(storedSelection()->expectedMd5, std::optional<QString>(md5Of("v10")));
}

void DeviceProjectSyncTest::failuresKeepTheSelection()
{
    const QString local = QDir(_upload).filePath("Demo.vede");
    TestUtil::writeFile(local, "running");
    _peer.publish("Demo.vede", "published");
    const DeviceProjectSelection selection = DeviceProjectSelection::server(kHost, "Demo.vede", "old");
    TaskUtil::await(DeviceProjectStore::save(selection));
    const QStringList before = opened();
    // The list claims an MD5 the file does not have.
    decide(kHost, {{"Demo.vede", QString(32, u'f')}});
    // The first line is the "updating" one, the second the failure. The old MD5 stays stored, so a
    // later list is still seen as a change and tried again.
    QCOMPARE(_log->lines().size(), 2);
    QCOMPARE(_log->lines().at(1), "[device-sync] failed for Demo.vede on 127.0.0.1: Checksum mismatch for Demo.vede (expected "
                                      + QString(32, u'f') + ", got " + md5Of("published") + ")");
    QCOMPARE(storedSelection(), selection);
    QCOMPARE(TestUtil::readFile(local), QByteArray("running"));
    QCOMPARE(opened(), before);
    // Lists that arrive during a download are not queued: the sync is free
    // again for the next one.
    QVERIFY(!DeviceProjectSync::instance().isSyncing(kHost));
}

// The server stops answering (SIGSTOP) in the middle of the file: the sync
// gives up after the stall time, keeps what the panel runs, and the next
// list, once the server is back, brings the file.
void DeviceProjectSyncTest::aServerThatStopsMidFileReleasesTheHost()
{
    ProjectSftpDownload::setStallTimeout(std::chrono::milliseconds(1500));
    // 32 KiB every 20 ms: the file takes seconds.
    _peer.setReadDelay(0.02);
    // The stall time and the server outlive this test, so they are put back even when a check
    // returns early.
    const auto restore = qScopeGuard([&] {
        ProjectSftpDownload::setStallTimeout(ProjectSftpDownload::kStallTimeout);
        _peer.resume();
        _peer.setReadDelay(0);
    });
    const QString local = QDir(_upload).filePath("Demo.vede");
    TestUtil::writeFile(local, "running");
    // 4 MiB in pieces of 32 KiB are 128 reads; at 20 ms each, one after the other, that is about
    // 2.6 s in which to stop the server.
    QByteArray published(4 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < published.size(); ++i)
        published[i] = char(i * 7 / 5);
    _peer.publish("Demo.vede", published);
    const DeviceProjectSelection selection = DeviceProjectSelection::server(kHost, "Demo.vede", "old");
    TaskUtil::await(DeviceProjectStore::save(selection));
    const QStringList before = opened();

    // decide() would return after the end of the download, and this test has to act while it runs.
    QSignalSpy handled(&DeviceProjectSync::instance(), &DeviceProjectSync::listHandled);
    DeviceProjectSync::instance().scheduleOnProjectsList(kHost, {{"Demo.vede", md5Of(published)}});
    // Size of the unfinished file, or 0 while there is none. Its name begins with a dot, so
    // entryList() lists it only with QDir::Hidden.
    const auto written = [&] {
        const QStringList partial = QDir(_upload).entryList({".Demo.vede.*.part"}, QDir::Files | QDir::Hidden);
        return partial.isEmpty() ? 0 : QFileInfo(QDir(_upload).filePath(partial.constFirst())).size();
    };
    // Waiting for either event ends the wait at once if the download finishes or fails early. The
    // next check then tells the two apart: no signal yet means it is still in the middle of the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(written() > 0 || handled.count() > 0, 30000);
    QCOMPARE(handled.count(), 0);
    _peer.pause();
    QVERIFY(handled.wait(30000));
    QCOMPARE(_log->lines().size(), 2);
    // The address appears twice because the sync names the host and the download's own message
    // begins with it again.
    QCOMPARE(_log->lines().at(1), "[device-sync] failed for Demo.vede on 127.0.0.1: 127.0.0.1: the server sent "
                                  "nothing for 1.5 s; download abandoned");
    QVERIFY(!DeviceProjectSync::instance().isSyncing(kHost));
    QCOMPARE(TestUtil::readFile(local), QByteArray("running"));
    QCOMPARE(storedSelection(), selection);
    QCOMPARE(opened(), before);

    _peer.resume();
    _peer.setReadDelay(0);
    _log->clear();
    decide(kHost, {{"Demo.vede", md5Of(published)}});
    // A single line means "updating" with no failure after it.
    QCOMPARE(_log->lines().size(), 1);
    QVERIFY(TestUtil::readFile(local) == published);
    QCOMPARE(storedSelection(), DeviceProjectSelection::server(kHost, "Demo.vede", md5Of(published)));
    QTRY_VERIFY(opened().contains(local));
}

// Gives the tests a core application, whose event loop the awaits and signal waits need, without a
// display. The .moc is included below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(DeviceProjectSyncTest)
#include "device_project_sync_test.moc"
