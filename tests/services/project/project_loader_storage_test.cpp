// The project loader on storage that is not an ordinary disk: a medium whose
// reads take as long as the test holds them (a FUSE view of a folder), and a
// read-only medium. The test runs in a mount namespace of its own (entered
// before any thread starts, so that every thread sees its mounts), where it
// may mount as root without touching the machine's mounts.

#include <algorithm>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "common/time_limit.h"
#include "services/project/project_loader.h"
#include "support/bundle_util.h"
#include "support/task_util.h"
#include "support/test_util.h"

namespace {

// Why mounts cannot be made here, or empty when they can.
QString gMountsUnavailable;

void enterPrivateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        gMountsUnavailable = QStringLiteral("no mount namespace of our own: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        gMountsUnavailable = QStringLiteral("cannot make the mounts private: ") + QString::fromLocal8Bit(strerror(errno));
}

// A small bundle whose project names a picture of its own.
QList<BundleUtil::Entry> bundleEntries(int pictures)
{
    QList<BundleUtil::Entry> entries;
    entries.append({QStringLiteral("project.json"),
                    R"({"pages":[{"id":"p1","elements":[{"id":"e1","type":"button","style":{"image":"images\\pic0.png"}}]}]})",
                    false});
    for (int i = 0; i < pictures; ++i)
        entries.append({QStringLiteral("images/pic%1.png").arg(i), QByteArray(64 * 1024, char('a' + i % 26)), true});
    return entries;
}

// The loader's result, collected from its coroutine as it comes.
struct Outcome {
    bool done = false;
    std::optional<Json> document;
    QString error;
    bool superseded = false;
    bool timedOut = false;
    QList<double> progress;
};

QCoro::Task<> collect(QCoro::Task<Json> task, std::shared_ptr<Outcome> outcome)
{
    try {
        outcome->document = co_await std::move(task);
    } catch (const ProjectLoadSuperseded&) {
        outcome->superseded = true;
    } catch (const TimeLimitExceeded&) {
        outcome->timedOut = true;
    } catch (const std::exception& error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    outcome->done = true;
}

std::shared_ptr<Outcome> startLoad(const QString& path, std::optional<std::chrono::milliseconds> limit = {})
{
    auto outcome = std::make_shared<Outcome>();
    QCoro::Task<Json> loading =
        ProjectLoader::loadForEmulator(path, [outcome](double value) { outcome->progress.append(value); });
    if (limit)
        loading = TimeLimit::run(std::move(loading), *limit);
    collect(std::move(loading), outcome);
    return outcome;
}

// A FUSE view of `source` whose reads the test holds and releases.
class HeldReadsFs {
public:
    bool start(const QString& source, const QString& mountpoint)
    {
        _process.setProgram(QStringLiteral("/usr/bin/python3"));
        _process.setArguments({QStringLiteral(KRO_SOURCE_DIR "/tests/support/held_reads_fs.py"), source, mountpoint});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            while (_process.canReadLine())
                _lines.append(QString::fromUtf8(_process.readLine()).trimmed());
        });
        _process.start();
        return _process.waitForStarted() && waitFor(QStringLiteral("mounted"));
    }

    ~HeldReadsFs()
    {
        _process.kill();
        _process.waitForFinished();
    }

    bool hold() { return command("hold", QStringLiteral("holding")); }
    bool release() { return command("release", QStringLiteral("released")); }
    bool readHeld() const
    {
        return std::any_of(_lines.begin(), _lines.end(), [](const QString& l) { return l.startsWith("held "); });
    }
    bool running() const { return _process.state() == QProcess::Running; }

private:
    bool command(const char* word, const QString& answer)
    {
        _lines.removeAll(answer);
        _process.write(QByteArray(word) + '\n');
        return waitFor(answer);
    }

    bool waitFor(const QString& line)
    {
        // Ends early when the view's process is gone; the line decides.
        (void)QTest::qWaitFor([&] { return _lines.contains(line) || _process.state() != QProcess::Running; }, 20000);
        return _lines.contains(line);
    }

    QProcess _process;
    QStringList _lines;
};

// Skips the current case on a machine without FUSE (no /dev/fuse, as in
// some containers).
#define SKIP_WITHOUT_FUSE()                                                                                            \
    do {                                                                                                               \
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))                                                           \
            QSKIP("no /dev/fuse on this machine");                                                                     \
    } while (false)

// A bundle in `dir`/source seen through held reads at `dir`/medium.
struct SlowMedium {
    QString bundle; // the bundle's path on the slow medium
    HeldReadsFs fs;
};

bool mountSlowMedium(const QTemporaryDir& dir, SlowMedium& medium, int pictures)
{
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString mountpoint = dir.filePath(QStringLiteral("medium"));
    if (!QDir().mkpath(source) || !QDir().mkpath(mountpoint))
        return false;
    if (!BundleUtil::writeWithLibzip(source + QStringLiteral("/Slow.vede"), bundleEntries(pictures)))
        return false;
    medium.bundle = mountpoint + QStringLiteral("/Slow.vede");
    return medium.fs.start(source, mountpoint);
}

// Waits for loads still on the loader's workers (a load whose caller gave up
// runs on to its end).
void waitForWorkers()
{
    QTRY_VERIFY_WITH_TIMEOUT(ProjectLoader::pool().activeThreadCount() == 0, 30000);
}

} // namespace

class ProjectLoaderStorageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { waitForWorkers(); }
    void theEventLoopTurnsWhileTheMediumHoldsARead();
    void theTimeLimitEndsALoadWhoseReadIsHeld();
    void aNewerLoadTakesTheFolderOverFromAHeldOne();
    void aBundleOnAReadOnlyMediumUnpacksIntoTheCache_data();
    void aBundleOnAReadOnlyMediumUnpacksIntoTheCache();
};

void ProjectLoaderStorageTest::initTestCase()
{
    if (!gMountsUnavailable.isEmpty())
        QSKIP(qPrintable(gMountsUnavailable));
    QStandardPaths::setTestModeEnabled(true);
    QDir(ProjectLoader::cacheFolder()).removeRecursively();
}

// While a read of the bundle waits on the medium, the window goes on drawing
// and timers go on firing; once the medium answers, the project loads as
// from any disk.
void ProjectLoaderStorageTest::theEventLoopTurnsWhileTheMediumHoldsARead()
{
    SKIP_WITHOUT_FUSE();
    QTemporaryDir dir;
    SlowMedium medium;
    QVERIFY(mountSlowMedium(dir, medium, 3));
    QVERIFY(medium.fs.hold());

    QQuickWindow window;
    window.resize(200, 100);
    window.show();
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
    });
    ticker.start(5);

    const auto outcome = startLoad(medium.bundle);
    QTRY_VERIFY(medium.fs.readHeld());
    const int ticksAtHold = ticks;
    const qsizetype framesAtHold = frames.size();
    QTRY_VERIFY(ticks >= ticksAtHold + 5);
    QTRY_VERIFY(frames.size() >= framesAtHold + 3);
    QVERIFY(!outcome->done);
    QVERIFY(medium.fs.running());

    QVERIFY(medium.fs.release());
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 30000);
    QVERIFY2(outcome->document, qPrintable(outcome->error));
    const QString workspace = ProjectLoader::cacheFolder() + QStringLiteral("/Slow_workspace");
    QCOMPARE(QString::fromStdString((*outcome->document)["_project_path"].get<std::string>()), workspace);
    QCOMPARE(QString::fromStdString(
                 (*outcome->document)["pages"][0]["elements"][0]["style"]["image"].get<std::string>()),
             workspace + QStringLiteral("/images/pic0.png"));
    // The steps as from any disk: 0.02, 0.05, 0.12, 0.15, one per entry, 0.82, 0.88, 0.92, 1.
    const QList<double> expected{0.02, 0.05, 0.12, 0.15, 0.3125, 0.475, 0.6375, 0.8, 0.82, 0.88, 0.92, 1.0};
    QCOMPARE(outcome->progress.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(outcome->progress[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
}

// The limit the shell puts on a load passes on time however long the medium
// holds the read; the load's late result is dropped.
void ProjectLoaderStorageTest::theTimeLimitEndsALoadWhoseReadIsHeld()
{
    SKIP_WITHOUT_FUSE();
    QTemporaryDir dir;
    SlowMedium medium;
    QVERIFY(mountSlowMedium(dir, medium, 2));
    QVERIFY(medium.fs.hold());
    const auto outcome = startLoad(medium.bundle, std::chrono::milliseconds(300));
    QTRY_VERIFY(medium.fs.readHeld());
    QTRY_VERIFY(outcome->done);
    QVERIFY(outcome->timedOut);
    // Still held: the limit did not wait for the medium.
    QVERIFY(medium.fs.running());
    QVERIFY(medium.fs.release());
    waitForWorkers();
    QVERIFY(!outcome->document);
}

// Two loads of one bundle overlap on the workers: the newer owns the working
// folder, the older ends as taken over, and the folder holds the bundle's
// files exactly once.
void ProjectLoaderStorageTest::aNewerLoadTakesTheFolderOverFromAHeldOne()
{
    SKIP_WITHOUT_FUSE();
    QTemporaryDir dir;
    SlowMedium medium;
    QVERIFY(mountSlowMedium(dir, medium, 6));
    QVERIFY(medium.fs.hold());
    const auto older = startLoad(medium.bundle);
    QTRY_VERIFY(medium.fs.readHeld());
    const auto newer = startLoad(medium.bundle);
    QVERIFY(medium.fs.release());
    QTRY_VERIFY_WITH_TIMEOUT(older->done && newer->done, 30000);
    QVERIFY(older->superseded);
    QVERIFY2(newer->document, qPrintable(newer->error));
    waitForWorkers();
    const QString workspace = ProjectLoader::cacheFolder() + QStringLiteral("/Slow_workspace");
    QStringList expected{QStringLiteral("project.json")};
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("images/pic%1.png").arg(i);
    QStringList found = QDir(workspace).entryList(QDir::Files) + QDir(workspace + "/images").entryList(QDir::Files);
    for (QString& name : found)
        if (name.startsWith("pic"))
            name.prepend("images/");
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

void ProjectLoaderStorageTest::aBundleOnAReadOnlyMediumUnpacksIntoTheCache_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only medium") << "Stick.Pack.vede" << true;
    QTest::newRow("writable medium") << "Disk.vede" << false;
}

// A stick mounted read-only (root is not stopped by permission bits, so it is
// a read-only mount here): the working folder goes to the cache folder under
// its usual name, and the medium is left as it was.
void ProjectLoaderStorageTest::aBundleOnAReadOnlyMediumUnpacksIntoTheCache()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QString medium = dir.filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(medium));
    QVERIFY(::mount("tmpfs", QFile::encodeName(medium).constData(), "tmpfs", 0, "size=256m") == 0);
    const QString bundle = medium + QLatin1Char('/') + name;
    QVERIFY(BundleUtil::writeWithLibzip(bundle, bundleEntries(2)));
    if (readOnly)
        QVERIFY(::mount(nullptr, QFile::encodeName(medium).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

    const auto outcome = startLoad(bundle);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 30000);
    QVERIFY2(outcome->document, qPrintable(outcome->error));
    const QString workspaceName = QFileInfo(name).completeBaseName() + QStringLiteral("_workspace");
    const QString workspace = (readOnly ? ProjectLoader::cacheFolder() : medium) + QLatin1Char('/') + workspaceName;
    QCOMPARE(QString::fromStdString((*outcome->document)["_project_path"].get<std::string>()), workspace);
    QVERIFY(QFile::exists(workspace + QStringLiteral("/images/pic1.png")));
    QCOMPARE(QString::fromStdString(
                 (*outcome->document)["pages"][0]["elements"][0]["style"]["image"].get<std::string>()),
             workspace + QStringLiteral("/images/pic0.png"));
    if (readOnly)
        QCOMPARE(QDir(medium).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    waitForWorkers();
    QDir(workspace).removeRecursively();
    QVERIFY(::umount2(QFile::encodeName(medium).constData(), MNT_DETACH) == 0);
}

int main(int argc, char** argv)
{
    // Before the application starts any thread: a thread keeps the mount
    // namespace it was started in.
    enterPrivateMounts();
    QGuiApplication application(argc, argv);
    ProjectLoaderStorageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "project_loader_storage_test.moc"
