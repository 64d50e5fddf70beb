// kroe_deploy's questions to panels, against two real players: one in this
// test's own network, one on a second host joined to it by a veth pair.
// Discovery finds both and `status` gives a line for each; `status --json`,
// `screenshot` and `log` ask one; a wrong password, a host without the
// service, a missing -o and a file that cannot be written end with their
// own exit codes.

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/recording_controller.h"
#include "support/second_host.h"
#include "support/test_util.h"

namespace {

// The path is joined at compile time from KRO_BINARY_DIR, so the test runs the tool from the build
// tree and not an installed one.
const QString kTool = QStringLiteral(KRO_BINARY_DIR "/tools/kroe_deploy/kroe_deploy");
const QString kNear = QStringLiteral("10.61.0.1");
const QString kFar = QStringLiteral("10.61.0.2");
constexpr int kStartTimeoutMs = 30000;

// `start_page` refers to the page by its name, "Main", while the status line checked below reports
// its id, "main". The document holds no project name; "Near" and "Far" reach the players only
// through the file name.
QByteArray projectJson(const QString& controller)
{
    const QJsonObject page{{"id", "main"}, {"name", "Main"}, {"background_color", "#204060"}, {"elements", QJsonArray{}}};
    return QJsonDocument(QJsonObject{{"global_width", 640},
                                     {"global_height", 400},
                                     {"websocket_url", controller},
                                     {"start_page", "Main"},
                                     {"pages", QJsonArray{page}}})
        .toJson();
}

// A player with a home of its own, started through `wrap` (for the second
// host) or directly.
class Player {
public:
    // Runs before the members are destroyed, so the process has been stopped by the time its home
    // folder is removed.
    ~Player() { TestUtil::stopProcess(process); }
    // The first entry of `wrap` plus the player's command is the program and the rest are its
    // arguments: with an empty `wrap` the player itself is started with the project as its one
    // argument. True means only that this program was launched; whether the project opened has to
    // be read from log().
    bool start(const QString& name, const QString& controller, const QStringList& wrap = {})
    {
        project = home.filePath(name + ".tpxproj");
        TestUtil::writeFile(project, projectJson(controller));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        // HOME and the XDG folders all point into this player's own folder, so the two players
        // share no settings, data or cache with each other or with the user running the test.
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = wrap + QStringList{QStringLiteral(KRO_PLAYER_EXE), project};
        process.start(command.constFirst(), command.mid(1));
        return process.waitForStarted(10000);
    }
    // readAll() empties the process's buffer, so the output is kept in `_log`; a line seen by one
    // poll can still be found by later ones.
    QByteArray log()
    {
        _log += process.readAll();
        return _log;
    }

    QTemporaryDir home;
    QString project;
    QProcess process;

private:
    QByteArray _log;
};

TestUtil::ProcessResult tool(const QStringList& arguments)
{
    return TestUtil::runServing(kTool, arguments, 60000);
}

} // namespace

// The slots run in the order declared and share the two players started in initTestCase(). `_host`
// is declared before the players, so it is destroyed after them.
class KroeDeployPanelOpsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void statusOfEveryPanelFound();
    void statusAsJson();
    void screenshotToAFile();
    void logLines();
    void failuresHaveTheirOwnExitCodes_data();
    void failuresHaveTheirOwnExitCodes();

private:
    SecondHost _host;
    RecordingController _controller;
    Player _near;
    Player _far;
    QTemporaryDir _work;
};

void KroeDeployPanelOpsTest::initTestCase()
{
    // A skip in initTestCase() skips the tests of the whole class, since none can run without the
    // second host.
    for (const char* program : {"nsenter", "unshare"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program))));
    }
    QVERIFY(_controller.listening);
    QVERIFY2(_host.start(kNear, kFar), qPrintable(_host.errors()));
    QVERIFY(_near.start(QStringLiteral("Near"), QStringLiteral("ws://127.0.0.1:%1").arg(_controller.port())));
    // Nothing listens for the far panel's controller.
    QVERIFY(_far.start(QStringLiteral("Far"), QStringLiteral("ws://%1:9").arg(kNear), _host.wrap(QStringLiteral("env"), {})));
    // Each retry calls log() again and so picks up new output. Both lines are awaited because the
    // tests need an open project as well as a status service that answers.
    for (Player* player : {&_near, &_far}) {
        QTRY_VERIFY2_WITH_TIMEOUT(player->log().contains("[kro-e] project opened:"), player->log().constData(),
                                  kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(player->log().contains("[status] listening"), player->log().constData(), kStartTimeoutMs);
    }
    // Only the near player is pointed at this controller, hence exactly one connection.
    QTRY_COMPARE_WITH_TIMEOUT(_controller.connections, 1, kStartTimeoutMs);
}

void KroeDeployPanelOpsTest::statusOfEveryPanelFound()
{
    // The MD5s are worked out once the projects are open.
    TestUtil::ProcessResult found;
    // Every retry runs the tool anew, and `found` keeps the output of the last run, which the
    // checks below read.
    QTRY_VERIFY_WITH_TIMEOUT((found = tool({"status", "--interface", "kro-near", "--timeout", "2"})).exitCode == 0
                                 && !found.out.contains(" md5=-"),
                             20000);
    QStringList lines = QString::fromUtf8(found.out).trimmed().split(QLatin1Char('\n'));
    lines.sort();
    QCOMPARE(lines.size(), 2);
    const QString nearMd5 = QString::fromLatin1(
        QCryptographicHash::hash(TestUtil::readFile(_near.project), QCryptographicHash::Md5).toHex());
    // The comparison ends at `up=`, leaving the value after it open.
    QVERIFY2(lines[0].startsWith(kNear + "  Near md5=" + nearMd5 + "  page=main  controller=open  sync=-  up="),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(kFar + "  Far md5="), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains("  page=main  controller=reconnecting  sync=-  up="), qPrintable(lines[1]));
    QVERIFY(lines[1].contains("  version="));
}

void KroeDeployPanelOpsTest::statusAsJson()
{
    const TestUtil::ProcessResult result = tool({"status", "--host", kFar, "--json"});
    QCOMPARE(result.exitCode, 0);
    // The output is an array even when a single host is asked.
    const QJsonArray all = QJsonDocument::fromJson(result.out).array();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].toObject().value("address").toString(), kFar);
    const QJsonObject status = all[0].toObject().value("status").toObject();
    QCOMPARE(status.value("project").toObject().value("name").toString(), QStringLiteral("Far"));
    QCOMPARE(status.value("announcedAddress").toString(), kFar);
}

void KroeDeployPanelOpsTest::screenshotToAFile()
{
    const QString file = _work.filePath(QStringLiteral("far.png"));
    const TestUtil::ProcessResult result = tool({"screenshot", kFar, "-o", file});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QImage shot;
    QVERIFY(shot.load(file, "PNG"));
    const QJsonObject status =
        QJsonDocument::fromJson(tool({"status", "--host", kFar, "--json"}).out).array()[0].toObject().value("status").toObject();
    const QJsonObject screen = status.value("screen").toObject();
    // The picture is in device pixels, the reported width is not: 800 at a ratio of 1.5 would need
    // a picture 1200 wide.
    QCOMPARE(shot.width(), qRound(screen.value("width").toInt() * screen.value("devicePixelRatio").toDouble()));
}

void KroeDeployPanelOpsTest::logLines()
{
    const TestUtil::ProcessResult result = tool({"log", kNear, "--lines", "5"});
    QCOMPARE(result.exitCode, 0);
    // Five line feeds for five lines, so the last line has to end with one too.
    QCOMPARE(result.out.count('\n'), 5);
    const TestUtil::ProcessResult all = tool({"log", kNear, "--lines", "2000"});
    QVERIFY(all.out.contains("[kro-e] project opened:"));
}

void KroeDeployPanelOpsTest::failuresHaveTheirOwnExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << QStringList{"status", "--host", kNear, "--password", "nope"} << 4 << "refused the password";
    QTest::newRow("no service") << QStringList{"log", kFar, "--status-port", "7999"} << 3 << "no status service answers";
    QTest::newRow("screenshot without -o") << QStringList{"screenshot", kFar} << 2 << "needs -o";
    // Folders cannot be created under /proc, so this path fails even for root.
    QTest::newRow("cannot write") << QStringList{"screenshot", kFar, "-o", "/proc/no/such/dir/x.png"} << 9 << "cannot write";
    QTest::newRow("bad line count") << QStringList{"log", kFar, "--lines", "many"} << 2 << "--lines";
}

void KroeDeployPanelOpsTest::failuresHaveTheirOwnExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const TestUtil::ProcessResult result = tool(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    // Only the row expecting 4 passes "nope" as password, and there the error text must not repeat
    // it.
    QVERIFY(!result.err.contains("nope") || exitCode != 4);
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(KroeDeployPanelOpsTest)
#include "kroe_deploy_panel_ops_test.moc"
