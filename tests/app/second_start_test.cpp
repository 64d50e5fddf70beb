// Starting the player while it already runs, with the real executable: the
// later process hands its project to the running one and exits at once,
// and the running one shrugs off a client that floods its port. The test
// runs in a network namespace of its own, so the port is free for the
// first player.

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "services/shell/single_instance.h"
#include "support/test_util.h"
#include "support/x_server.h"

namespace {

constexpr int kStartTimeoutMs = 30000;
// A later start only connects and writes a line. One that takes longer
// than this went on to retry against a player that does not answer.
constexpr int kLaterStartTimeoutMs = 10000;

} // namespace

class SecondStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void laterStartsGiveWayAndAFloodIsCutOff();
    void aStartWithoutADisplayHandsItsProjectOver_data();
    void aStartWithoutADisplayHandsItsProjectOver();

private:
    QProcessEnvironment environment() const;
    // Starts a later player with `arguments` and waits until it has ended;
    // exit code -1 when it crashed or did not end in time.
    struct Ended {
        int exitCode = -1;
        QByteArray log;
    };
    Ended runToEnd(const QStringList& arguments);
    Ended runToEnd(const QStringList& arguments, const QProcessEnvironment& env);
    // The first player's log so far.
    QByteArray firstLog();

    QTemporaryDir _home;
    QProcess _first;
    QByteArray _firstLog;
};

void SecondStartTest::initTestCase()
{
    QVERIFY(_home.isValid());
    QVERIFY2(QFile::exists(KRO_DEMO_BUNDLE), KRO_DEMO_BUNDLE);
}

void SecondStartTest::cleanup()
{
    if (_first.state() != QProcess::NotRunning) {
        _first.kill();
        _first.waitForFinished(5000);
    }
}

QProcessEnvironment SecondStartTest::environment() const
{
    // A home of its own: whatever the players remember stays out of the
    // user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", _home.path());
    env.insert("XDG_CONFIG_HOME", _home.filePath("config"));
    env.insert("XDG_DATA_HOME", _home.filePath("data"));
    env.insert("XDG_CACHE_HOME", _home.filePath("cache"));
    return env;
}

SecondStartTest::Ended SecondStartTest::runToEnd(const QStringList& arguments)
{
    return runToEnd(arguments, environment());
}

SecondStartTest::Ended SecondStartTest::runToEnd(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess player;
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral(KRO_PLAYER_EXE), arguments);
    Ended ended;
    if (!player.waitForStarted() || !player.waitForFinished(kLaterStartTimeoutMs)) {
        player.kill();
        player.waitForFinished();
        ended.log = player.readAll();
        return ended;
    }
    ended.log = player.readAll();
    ended.exitCode = player.exitStatus() == QProcess::NormalExit ? player.exitCode() : -1;
    return ended;
}

QByteArray SecondStartTest::firstLog()
{
    _firstLog += _first.readAll();
    return _firstLog;
}

void SecondStartTest::laterStartsGiveWayAndAFloodIsCutOff()
{
    _first.setProcessEnvironment(environment());
    _first.setProcessChannelMode(QProcess::MergedChannels);
    _first.start(QStringLiteral(KRO_PLAYER_EXE), {});
    QVERIFY(_first.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(firstLog().contains("[kro-e] single-instance server :47891"), firstLog().constData(),
                              kStartTimeoutMs);

    // With a project and without one, the later start exits with 0 once it
    // has reached the first player, before it starts anything of its own
    // (video playback comes right after the single-instance step).
    for (const QStringList& arguments : {QStringList{KRO_DEMO_BUNDLE}, QStringList{}}) {
        const Ended later = runToEnd(arguments);
        QVERIFY2(later.exitCode == 0, later.log.constData());
        QVERIFY2(later.log.contains("[kro-e] single-instance: forwarded to running app"), later.log.constData());
        QVERIFY2(!later.log.contains("video playback"), later.log.constData());
        QVERIFY2(!later.log.contains("single-instance server"), later.log.constData());
    }
    QCOMPARE(_first.state(), QProcess::Running);
    // The first player opens the project the later start handed over.
    QTRY_VERIFY2_WITH_TIMEOUT(firstLog().contains("[kro-e] project opened: " KRO_DEMO_BUNDLE " with"),
                              firstLog().constData(), kStartTimeoutMs);

    // Let the first player finish booting (splash, start screen) so that
    // its memory settles before it is measured.
    qint64 before = TestUtil::residentBytes(_first.processId());
    QDeadlineTimer settling(15000);
    for (;;) {
        QTest::qWait(1000);
        const qint64 now = TestUtil::residentBytes(_first.processId());
        QVERIFY(now > 0);
        if (qAbs(now - before) < 512 * 1024 || settling.hasExpired())
            break;
        before = now;
    }
    before = TestUtil::residentBytes(_first.processId());

    // 100 MB without a line feed.
    constexpr qint64 total = 100 * 1000 * 1000;
    const QByteArray chunk(64 * 1024, 'x');
    QTcpSocket flood;
    flood.connectToHost(QHostAddress(QHostAddress::LocalHost), SingleInstance::port);
    QVERIFY(flood.waitForConnected(5000));
    qint64 sent = 0;
    QDeadlineTimer deadline(60000);
    while (sent < total && flood.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (flood.bytesToWrite() < 4 * chunk.size()) {
            flood.write(chunk);
            sent += chunk.size();
        }
        flood.waitForBytesWritten(50);
    }
    const qint64 growth = TestUtil::residentBytes(_first.processId()) - before;
    constexpr qint64 slack = 16 * 1024 * 1024;
    QVERIFY2(growth < SingleInstance::clientByteLimit + slack, qPrintable(QString::number(growth)));
    QVERIFY2(sent < total, qPrintable(QString::number(sent)));
    QTRY_VERIFY2(firstLog().contains("[kro-e] single-instance client: more than 65536 bytes"), firstLog().constData());

    // It still answers.
    const Ended after = runToEnd({KRO_DEMO_BUNDLE});
    QVERIFY2(after.exitCode == 0, after.log.constData());
    QVERIFY2(after.log.contains("[kro-e] single-instance: forwarded to running app"), after.log.constData());
    QCOMPARE(_first.state(), QProcess::Running);

    // The next start reopens the project that opened last, by itself.
    _first.kill();
    QVERIFY(_first.waitForFinished(5000));
    _firstLog.clear();
    _first.start(QStringLiteral(KRO_PLAYER_EXE), {});
    QVERIFY(_first.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(firstLog().contains("[kro-e] project opened: " KRO_DEMO_BUNDLE " with"),
                              firstLog().constData(), kStartTimeoutMs);
}

void SecondStartTest::aStartWithoutADisplayHandsItsProjectOver_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    // Over ssh: no display at all, the toolkit's own choice of platform.
    QTest::newRow("no display") << QString() << QString();
    // A display that is not there (a number no server has).
    QTest::newRow("a display that is gone") << "xcb" << ":64999";
}

// A player runs on its screen (a bare X server); a later start from a shell
// without a display hands its project over and exits with 0, and the first
// opens it.
void SecondStartTest::aStartWithoutADisplayHandsItsProjectOver()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    XServer x;
    QVERIFY2(x.start(QSize(800, 480)), x.errors().constData());
    QProcessEnvironment shown = x.clientEnvironment();
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        shown.insert(key, environment().value(key));
    _firstLog.clear();
    _first.setProcessEnvironment(shown);
    _first.setProcessChannelMode(QProcess::MergedChannels);
    _first.start(QStringLiteral(KRO_PLAYER_EXE), {});
    QVERIFY(_first.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(firstLog().contains("[kro-e] single-instance server :47891"), firstLog().constData(),
                              kStartTimeoutMs);

    QProcessEnvironment headless = environment();
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(key);
    if (!platform.isEmpty())
        headless.insert("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty())
        headless.insert("DISPLAY", display);
    const Ended later = runToEnd({KRO_DEMO_BUNDLE}, headless);
    QVERIFY2(later.exitCode == 0, later.log.constData());
    QVERIFY2(later.log.contains("[kro-e] single-instance: forwarded to running app"), later.log.constData());
    QTRY_VERIFY2_WITH_TIMEOUT(firstLog().contains("[kro-e] project opened: " KRO_DEMO_BUNDLE " with"),
                              firstLog().constData(), kStartTimeoutMs);
    QCOMPARE(_first.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(SecondStartTest)
#include "second_start_test.moc"
