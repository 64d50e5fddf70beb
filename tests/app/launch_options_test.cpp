// The player's command line, with the real executable: --help and
// --version answer before anything starts (no display, no port), a
// mistyped option is said on standard error and the player goes on, and a
// player started by a service manager says READY=1 once its first screen
// shows and WATCHDOG=1 while its event loop runs. The test runs in a
// network namespace of its own, so the single instance's port is its own.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "services/shell/single_instance.h"
#include "support/notify_socket.h"

namespace {

constexpr int kStartTimeoutMs = 30000;

// The version CMakeLists.txt gives the project.
QString projectVersion()
{
    QFile lists(QStringLiteral(KRO_SOURCE_DIR "/CMakeLists.txt"));
    if (!lists.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression project(QStringLiteral(R"(project\(kro_e_player VERSION ([0-9.]+))"));
    return project.match(QString::fromUtf8(lists.readAll())).captured(1);
}

} // namespace

class LaunchOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void informationBeforeAnything_data();
    void informationBeforeAnything();
    void unknownOptionsAreSaid_data();
    void unknownOptionsAreSaid();
    void readyAndWatchdogUnderAServiceManager();

private:
    QProcessEnvironment environment() const;
    struct Ended {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Ended runToEnd(const QStringList& arguments, const QProcessEnvironment& env);

    QTemporaryDir _home;
    // Stands where a running player would listen: a player that gets as
    // far as the single-instance step connects here and ends.
    QTcpServer _instance;
    QProcess _player;
};

void LaunchOptionsTest::initTestCase()
{
    QVERIFY(_home.isValid());
    QVERIFY2(QFile::exists(KRO_DEMO_BUNDLE), KRO_DEMO_BUNDLE);
}

void LaunchOptionsTest::cleanup()
{
    _instance.close();
    if (_player.state() != QProcess::NotRunning) {
        _player.kill();
        _player.waitForFinished(5000);
    }
}

QProcessEnvironment LaunchOptionsTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", _home.path());
    env.insert("XDG_CONFIG_HOME", _home.filePath("config"));
    env.insert("XDG_DATA_HOME", _home.filePath("data"));
    env.insert("XDG_CACHE_HOME", _home.filePath("cache"));
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        env.remove(name);
    return env;
}

LaunchOptionsTest::Ended LaunchOptionsTest::runToEnd(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(KRO_PLAYER_EXE), arguments);
    Ended ended;
    // A connection to the stand-in completes in the kernel's backlog while
    // this waits.
    const bool finished = player.waitForStarted() && player.waitForFinished(kStartTimeoutMs);
    if (!finished) {
        player.kill();
        player.waitForFinished();
    }
    ended.out = player.readAllStandardOutput();
    ended.err = player.readAllStandardError();
    if (finished && player.exitStatus() == QProcess::NormalExit)
        ended.exitCode = player.exitCode();
    return ended;
}

void LaunchOptionsTest::informationBeforeAnything_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    const QString version = QStringLiteral("kro_e_player %1").arg(projectVersion());
    const QString usage = QStringLiteral("Usage: kro_e_player [OPTION]... [PROJECT]");
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--version with a project and kiosk") << QStringList{"--kiosk", KRO_DEMO_BUNDLE, "--version"} << version;
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h after a mistyped option") << QStringList{"--fulscreen", "-h"} << usage;
    QTest::newRow("--help beside --dump-project") << QStringList{"--dump-project", KRO_DEMO_BUNDLE, "--help"} << usage;
}

void LaunchOptionsTest::informationBeforeAnything()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QVERIFY(!projectVersion().isEmpty());
    QVERIFY(_instance.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));
    // No display: a player that started its window toolkit would end with
    // an error here.
    QProcessEnvironment env = environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");

    const Ended ended = runToEnd(arguments, env);
    QVERIFY2(ended.exitCode == 0, ended.err.constData());
    QCOMPARE(QString::fromUtf8(ended.out).section('\n', 0, 0), firstLine);
    QCOMPARE(ended.err, QByteArray());
    // It never reached the single-instance step.
    QVERIFY(!_instance.waitForNewConnection(0));
}

void LaunchOptionsTest::unknownOptionsAreSaid_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("a mistyped option") << QStringList{"--fulscreen"} << QStringList{"--fulscreen"};
    QTest::newRow("two, around a project") << QStringList{"-kiosk", KRO_DEMO_BUNDLE, "--nope"} << QStringList{"-kiosk", "--nope"};
    // -platform is the toolkit's and taken out before the check.
    QTest::newRow("known ones") << QStringList{"--kiosk", "--fullscreen", "-style", "Basic", "-platform", "offscreen"}
                                << QStringList{};
}

void LaunchOptionsTest::unknownOptionsAreSaid()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);
    QVERIFY(_instance.listen(QHostAddress(QHostAddress::LocalHost), SingleInstance::port));

    const Ended ended = runToEnd(arguments, environment());
    // It went on: it reached the single-instance step, found "a running
    // player" here, handed over and ended.
    QVERIFY2(ended.exitCode == 0, ended.err.constData());
    QVERIFY2(_instance.waitForNewConnection(0), ended.err.constData());
    QStringList lines;
    for (const QByteArray& line : ended.err.split('\n')) {
        if (line.startsWith("kro_e_player: unknown option"))
            lines.append(QString::fromUtf8(line));
    }
    QStringList expected;
    for (const QString& option : said)
        expected.append(QStringLiteral("kro_e_player: unknown option %1 ignored (--help lists the options)").arg(option));
    QCOMPARE(lines, expected);
}

void LaunchOptionsTest::readyAndWatchdogUnderAServiceManager()
{
    NotifySocket manager;
    QVERIFY(manager.isValid());
    QProcessEnvironment env = environment();
    env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(manager.path()));
    // A message every half second; no WATCHDOG_PID, as in the kiosk unit.
    env.insert("WATCHDOG_USEC", "1000000");
    _player.setProcessEnvironment(env);
    _player.setProcessChannelMode(QProcess::MergedChannels);
    _player.start(QStringLiteral(KRO_PLAYER_EXE), {});
    QVERIFY(_player.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT(manager.messages().contains("READY=1"), kStartTimeoutMs);
    // Once, for the first screen; the watchdog goes on after it.
    const qsizetype ready = manager.messages().indexOf("READY=1");
    QTRY_VERIFY_WITH_TIMEOUT(manager.messages().mid(ready).count("WATCHDOG=1") >= 2, kStartTimeoutMs);
    QCOMPARE(manager.count("READY=1"), 1);
    QCOMPARE(manager.count("READY=1") + manager.count("WATCHDOG=1"), manager.messages().size());
    const QByteArray log = _player.readAll();
    QVERIFY2(log.contains("[kro-e] service watchdog: a message every 500 ms"), log.constData());
}

QTEST_GUILESS_MAIN(LaunchOptionsTest)
#include "launch_options_test.moc"
